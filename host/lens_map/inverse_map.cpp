/*
 * Builds the inverse of a forward map: for each plate pixel, the lens position that shows it.
 * inverse_map splits each forward cell of four whole pixels into two triangles in plate raster
 * space and draws them onto an InverseCanvas, which interpolates lens positions across each
 * triangle and keeps, where cells overlap, the one nearest the lens frame's centre. polish_inverse
 * then refines each held pixel with Newton steps through the plug-in, measure_round_trip reports
 * how far each stored position lands from its plate pixel, and cover_inverse_edge gives the pixels
 * along the held region's border a partial A. polished_inverse_map runs these in that order.
 */
#include "lens_map/inverse_map.h"

#include "common/region.h"
#include "common/work_sharing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace krender {

namespace {

struct Point2 {
    double x = 0.0, y = 0.0;
};

// A corner of a forward cell: its lens pixel centre and where it lies on
// the plate, both in raster coordinates of their own frames.
struct Corner {
    Point2 lens, plate;
};

// Twice the signed area of the triangle (origin, a, b): its sign tells which side of the line from
// origin to a point b lies on, and it is zero when the three points are collinear.
double cross(Point2 origin, Point2 a, Point2 b) {
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

// The inverse being drawn: the lens position found for each plate pixel and
// how far it lies from the lens frame's centre, which decides between cells
// that cover the same pixel.
class InverseCanvas {
  public:
    // nearest_ holds one squared distance per plate pixel and starts at infinity, so the first
    // finite offer to a pixel is kept.
    InverseCanvas(int plate_width, int plate_height, int lens_width, int lens_height)
        : map_(plate_width, plate_height), lens_width_(lens_width), lens_height_(lens_height),
          nearest_(static_cast<std::size_t>(plate_width) * static_cast<std::size_t>(plate_height),
                   std::numeric_limits<double>::infinity()) {}

    void draw_triangle(const Corner& a, const Corner& b, const Corner& c);

    // Fills the pixels no cell covered with their own position, A = 0.
    StMap finish();

  private:
    // Keeps `lens` only if it lies strictly nearer the lens centre than the pixel's best so far;
    // on a tie the earlier offer stays, so the row-major cell order of inverse_map decides.
    void offer(int x, int y, Point2 lens);

    StMap map_;
    int lens_width_, lens_height_;
    // Squared distance from the lens centre of each plate pixel's kept position, row-major like
    // map_.
    std::vector<double> nearest_;
};

void InverseCanvas::offer(int x, int y, Point2 lens) {
    const double off_x = lens.x - 0.5 * lens_width_;
    const double off_y = lens.y - 0.5 * lens_height_;
    // Squared distance orders like distance, so no root is taken: on a 100 x 50 lens frame, the
    // point (60, 25) gives 10 * 10 + 0 = 100.
    const double from_centre = off_x * off_x + off_y * off_y;
    double& best = nearest_[static_cast<std::size_t>(y) * static_cast<std::size_t>(map_.width) +
                            static_cast<std::size_t>(x)];
    if (!(from_centre < best)) {
        return;
    }
    best = from_centre;
    // The lens raster position becomes st of the lens frame; A = 1 marks the pixel as drawn for
    // finish.
    const StPoint st = st_of_raster(lens.x, lens.y, lens_width_, lens_height_);
    float* pixel = map_.at(x, y);
    pixel[0] = static_cast<float>(st.s);
    pixel[1] = static_cast<float>(st.t);
    pixel[2] = 0.0f;
    pixel[3] = 1.0f;
}

// The pixel centres i + 0.5 with low <= i + 0.5 <= high, inside [0, size).
void centre_range(double low, double high, int size, int& first, int& last) {
    // For low 2.3 and high 5.6 this gives first = ceil(1.8) = 2 and last = floor(5.1) = 5, the
    // centres 2.5 to 5.5. A span holding no centre, or lying off the plate, yields first > last,
    // and the loops then skip it.
    first = static_cast<int>(std::max(0.0, std::ceil(low - 0.5)));
    last = static_cast<int>(std::min(static_cast<double>(size - 1), std::floor(high - 0.5)));
}

void InverseCanvas::draw_triangle(const Corner& a, const Corner& b, const Corner& c) {
    const double area = cross(a.plate, b.plate, c.plate);
    // A degenerate triangle (zero area) or one with a non-finite corner has no usable barycentric
    // weights.
    if (area == 0.0 || !std::isfinite(area)) {
        return;
    }
    const double low_x = std::min({a.plate.x, b.plate.x, c.plate.x});
    const double high_x = std::max({a.plate.x, b.plate.x, c.plate.x});
    const double low_y = std::min({a.plate.y, b.plate.y, c.plate.y});
    const double high_y = std::max({a.plate.y, b.plate.y, c.plate.y});
    // A triangle stretched wider than widest_inverse_cell plate pixels along either axis is
    // dropped, which also bounds the pixel loop below.
    if (high_x - low_x > widest_inverse_cell || high_y - low_y > widest_inverse_cell) {
        return;
    }
    int first_x = 0, last_x = 0, first_y = 0, last_y = 0;
    centre_range(low_x, high_x, map_.width, first_x, last_x);
    centre_range(low_y, high_y, map_.height, first_y, last_y);
    // Points on an edge shared by two triangles count for both: no cracks.
    const double on_edge = -1e-9 * std::fabs(area);
    for (int y = first_y; y <= last_y; ++y) {
        for (int x = first_x; x <= last_x; ++x) {
            const Point2 centre{x + 0.5, y + 0.5};
            // Dividing by the signed area makes all three weights non-negative inside the triangle
            // whatever its winding, and the third weight follows because they sum to 1.
            const double weight_a = cross(b.plate, c.plate, centre) / area;
            const double weight_b = cross(c.plate, a.plate, centre) / area;
            const double weight_c = 1.0 - weight_a - weight_b;
            // Multiplying both sides by |area| reduces this to a weight below -1e-9, so centres
            // that rounding puts just outside an edge are still drawn.
            if (weight_a * std::fabs(area) < on_edge || weight_b * std::fabs(area) < on_edge ||
                weight_c * std::fabs(area) < on_edge) {
                continue;
            }
            // The lens centres are interpolated with the same weights, linearly across the
            // triangle: a centre halfway between corners at lens x 10.5 and 11.5 gets 11.0.
            const Point2 lens{weight_a * a.lens.x + weight_b * b.lens.x + weight_c * c.lens.x,
                              weight_a * a.lens.y + weight_b * b.lens.y + weight_c * c.lens.y};
            offer(x, y, lens);
        }
    }
}

// Only offer writes A = 1, so any pixel without it was drawn by no triangle and takes its own
// plate position, the map of no lens.
StMap InverseCanvas::finish() {
    for (int y = 0; y < map_.height; ++y) {
        for (int x = 0; x < map_.width; ++x) {
            float* pixel = map_.at(x, y);
            if (pixel[3] == 1.0f) {
                continue;
            }
            const StPoint own = st_of_raster(x + 0.5, y + 0.5, map_.width, map_.height);
            pixel[0] = static_cast<float>(own.s);
            pixel[1] = static_cast<float>(own.t);
        }
    }
    // map_ is moved out, so finish ends the canvas's use.
    return std::move(map_);
}

Corner corner_of(const StMap& forward, int x, int y, int plate_width, int plate_height) {
    const float* pixel = forward.at(x, y);
    Corner corner;
    corner.lens = {x + 0.5, y + 0.5};
    // The stored st addresses the plate, so it is turned into raster coordinates of a plate_width
    // x plate_height frame.
    raster_of_st(pixel_point(pixel), plate_width, plate_height, corner.plate.x, corner.plate.y);
    return corner;
}

// Only whole pixels: a pixel on the lens's edge holds the mean of its traced
// rays, not its centre's point; the edge of the inverse is sought apart.
bool whole(const StMap& forward, int x, int y) {
    // cover_pixel in the forward map rewrites A for every pixel near the lens's edge, traced
    // centre or not, so exactly 1 remains only away from the edge or where the whole sub-pixel
    // grid traced.
    return forward.at(x, y)[3] == 1.0f;
}

// The caller stops one short of the last row and column, so x + 1 and y + 1 stay inside the frame.
bool cell_held(const StMap& forward, int x, int y) {
    return whole(forward, x, y) && whole(forward, x + 1, y) && whole(forward, x, y + 1) &&
           whole(forward, x + 1, y + 1);
}

// The round trip of rows [first_row, end_row) of the inverse.
struct RowErrors {
    // measured counts held pixels whose lens point the plug-in traced, lost those it did not.
    std::size_t measured = 0, lost = 0;
    double sum = 0.0, max = 0.0;
};

// Sends each held pixel's stored lens position forward through the plug-in and measures, in plate
// pixels, how far it lands from that pixel's centre: landing at (12.8, 7.5) for pixel (12, 7),
// whose centre is (12.5, 7.5), is an error of 0.3.
RowErrors row_errors(const StMap& inverse, LensProbe& probe, int lens_width, int lens_height,
                     int y) {
    RowErrors errors;
    for (int x = 0; x < inverse.width; ++x) {
        if (!inverse.holds(x, y)) {
            continue;
        }
        const float* pixel = inverse.at(x, y);
        double lens_x = 0.0, lens_y = 0.0;
        raster_of_st(pixel_point(pixel), lens_width, lens_height, lens_x, lens_y);
        StPoint on_plate;
        if (!probe.plate_point(static_cast<float>(lens_x), static_cast<float>(lens_y), on_plate)) {
            ++errors.lost;
            continue;
        }
        double plate_x = 0.0, plate_y = 0.0;
        // The inverse has the plate's size, so its width and height give the plate's raster frame.
        raster_of_st(on_plate, inverse.width, inverse.height, plate_x, plate_y);
        const double error = std::hypot(plate_x - (x + 0.5), plate_y - (y + 0.5));
        ++errors.measured;
        errors.sum += error;
        errors.max = std::max(errors.max, error);
    }
    return errors;
}

// Polishes the lens position the cells interpolated for plate pixel
// centre `target` with Newton steps on the forward map asked of the plug-in
// (its derivatives by differences a tenth of a lens pixel apart). Keeps the
// position only where the steps bring the plate point nearer the target.
class Polisher {
  public:
    Polisher(const LensCall& lens, const Camera& camera, int lens_width, int lens_height,
             int plate_width, int plate_height, PlateField field)
        : probe_(lens, camera, field), lens_width_(lens_width), lens_height_(lens_height),
          plate_width_(plate_width), plate_height_(plate_height) {}

    void polish(Point2 target, float* pixel);

    // Whether Newton steps from `start` find a traced lens point inside the
    // frame whose plate point is `target` (within a hundredth of a plate
    // pixel); `lens` is then that point.
    bool seek(Point2 target, Point2 start, Point2& lens);

  private:
    // False where the plug-in does not trace the lens point.
    bool plate_at(Point2 lens, Point2& plate) {
        StPoint on_plate;
        if (!probe_.plate_point(static_cast<float>(lens.x), static_cast<float>(lens.y), on_plate)) {
            return false;
        }
        raster_of_st(on_plate, plate_width_, plate_height_, plate.x, plate.y);
        return true;
    }
    // An untraced point misses by infinity, so any traced point compares as nearer.
    double miss(Point2 lens, Point2 target) {
        Point2 plate;
        return plate_at(lens, plate) ? std::hypot(plate.x - target.x, plate.y - target.y)
                                     : std::numeric_limits<double>::infinity();
    }
    bool newton_step(Point2 target, Point2& lens);

    LensProbe probe_;
    int lens_width_, lens_height_, plate_width_, plate_height_;
};

// The Jacobian [a b; c d] holds the plate's change per lens pixel along x and y, from forward
// differences; the step solves J times step = miss with the 2 x 2 inverse. For J = 2I and a miss
// of (1, 0.5), the step is (0.5, 0.25). On the first two failures `lens` is left as it was; on the
// last it has been moved to a non-finite value, which callers discard.
bool Polisher::newton_step(Point2 target, Point2& lens) {
    const double delta = 0.1;
    Point2 here, along_x, along_y;
    if (!plate_at(lens, here) || !plate_at({lens.x + delta, lens.y}, along_x) ||
        !plate_at({lens.x, lens.y + delta}, along_y)) {
        return false;
    }
    const double a = (along_x.x - here.x) / delta, b = (along_y.x - here.x) / delta;
    const double c = (along_x.y - here.y) / delta, d = (along_y.y - here.y) / delta;
    const double determinant = a * d - b * c;
    if (determinant == 0.0 || !std::isfinite(determinant)) {
        return false;
    }
    const double miss_x = target.x - here.x, miss_y = target.y - here.y;
    lens.x += (d * miss_x - b * miss_y) / determinant;
    lens.y += (a * miss_y - c * miss_x) / determinant;
    return std::isfinite(lens.x) && std::isfinite(lens.y);
}

bool Polisher::seek(Point2 target, Point2 start, Point2& lens) {
    lens = start;
    // Six steps are always taken, with no early stop once the target is reached.
    for (int step = 0; step < 6; ++step) {
        if (!newton_step(target, lens)) {
            return false;
        }
    }
    // The frame's bounds count as inside, from 0 up to and including the width and height.
    const bool inside =
        lens.x >= 0.0 && lens.y >= 0.0 && lens.x <= lens_width_ && lens.y <= lens_height_;
    return inside && miss(lens, target) < 0.01;
}

void Polisher::polish(Point2 target, float* pixel) {
    Point2 start;
    // Starts from the position the cells interpolated and stops without a write at the first
    // failing step.
    raster_of_st(pixel_point(pixel), lens_width_, lens_height_, start.x, start.y);
    Point2 lens = start;
    for (int step = 0; step < 3; ++step) {
        if (!newton_step(target, lens)) {
            return;
        }
    }
    const StPoint polished = st_of_raster(lens.x, lens.y, lens_width_, lens_height_);
    // Rounding to float and converting back judges exactly the position that would be stored; it
    // replaces the start only if strictly nearer the target, and A stays untouched.
    const float s = static_cast<float>(polished.s), t = static_cast<float>(polished.t);
    Point2 stored;
    raster_of_st({static_cast<double>(s), static_cast<double>(t)}, lens_width_, lens_height_,
                 stored.x, stored.y);
    if (miss(stored, target) < miss(start, target)) {
        pixel[0] = s;
        pixel[1] = t;
    }
}

} // namespace

void polish_inverse(StMap& inverse, const LensCall& lens, const CameraSettings& camera,
                    int lens_width, int lens_height, int threads, PlateField field) {
    const Camera lens_camera(camera, lens_width, lens_height);
    // Each share of rows gets its own Polisher and probe, and the shares write disjoint rows.
    share_out(inverse.height, map_threads(threads), [&](int first_row, int end_row) {
        Polisher polisher(lens, lens_camera, lens_width, lens_height, inverse.width, inverse.height,
                          field);
        for (int y = first_row; y < end_row; ++y) {
            for (int x = 0; x < inverse.width; ++x) {
                if (inverse.holds(x, y)) {
                    polisher.polish({x + 0.5, y + 0.5}, inverse.at(x, y));
                }
            }
        }
    });
}

StMap inverse_map(const StMap& forward, int plate_width, int plate_height) {
    InverseCanvas canvas(plate_width, plate_height, forward.width, forward.height);
    // Each cell of four neighbouring forward pixels is split along its top-right to bottom-left
    // diagonal into two triangles that share that edge.
    for (int y = 0; y + 1 < forward.height; ++y) {
        for (int x = 0; x + 1 < forward.width; ++x) {
            if (!cell_held(forward, x, y)) {
                continue;
            }
            const Corner top_left = corner_of(forward, x, y, plate_width, plate_height);
            const Corner top_right = corner_of(forward, x + 1, y, plate_width, plate_height);
            const Corner bottom_left = corner_of(forward, x, y + 1, plate_width, plate_height);
            const Corner bottom_right = corner_of(forward, x + 1, y + 1, plate_width, plate_height);
            canvas.draw_triangle(top_left, top_right, bottom_left);
            canvas.draw_triangle(top_right, bottom_right, bottom_left);
        }
    }
    return canvas.finish();
}

RoundTrip measure_round_trip(const StMap& inverse, const LensCall& lens,
                             const CameraSettings& camera, int lens_width, int lens_height,
                             int threads, PlateField field) {
    const Camera lens_camera(camera, lens_width, lens_height);
    std::vector<RowErrors> rows(static_cast<std::size_t>(inverse.height));
    share_out(inverse.height, map_threads(threads), [&](int first_row, int end_row) {
        LensProbe probe(lens, lens_camera, field);
        for (int y = first_row; y < end_row; ++y) {
            rows[static_cast<std::size_t>(y)] =
                row_errors(inverse, probe, lens_width, lens_height, y);
        }
    });
    // Added up in row order: the same figures for any thread count.
    RoundTrip trip;
    // The mean is 0 when no pixel was measured.
    double sum = 0.0;
    for (const RowErrors& row : rows) {
        trip.measured += row.measured;
        trip.lost += row.lost;
        sum += row.sum;
        trip.max_error = std::max(trip.max_error, row.max);
    }
    trip.mean_error = trip.measured > 0 ? sum / static_cast<double>(trip.measured) : 0.0;
    return trip;
}

namespace {

// The held pixel nearest (x, y) within `reach` pixels, in rings.
bool nearest_held(const StMap& map, const std::vector<unsigned char>& held, int x, int y, int reach,
                  int& found_x, int& found_y) {
    // Ring 0 is the pixel itself, and ring r is the square border at distance r, clipped to the
    // frame. Rows are scanned top-down and columns left to right, so among equally near pixels the
    // top-most, then left-most, wins.
    for (int ring = 0; ring <= reach; ++ring) {
        for (int ny = std::max(0, y - ring); ny <= std::min(map.height - 1, y + ring); ++ny) {
            for (int nx = std::max(0, x - ring); nx <= std::min(map.width - 1, x + ring); ++nx) {
                const bool on_ring = std::abs(nx - x) == ring || std::abs(ny - y) == ring;
                if (on_ring && held[pixel_index(nx, ny, map.width)] != 0) {
                    found_x = nx;
                    found_y = ny;
                    return true;
                }
            }
        }
    }
    return false;
}

// True both for a held pixel beside an unheld one and for an unheld pixel beside a held one.
bool on_held_edge(const StMap& map, const std::vector<unsigned char>& held, int x, int y) {
    const unsigned char own = held[pixel_index(x, y, map.width)];
    for (int ny = std::max(0, y - 1); ny <= std::min(map.height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(map.width - 1, x + 1); ++nx) {
            if (held[pixel_index(nx, ny, map.width)] != own) {
                return true;
            }
        }
    }
    return false;
}

// The sub-pixel points of plate pixel (x, y) that the lens sees.
void cover_plate_pixel(Polisher& polisher, StMap& inverse, const std::vector<unsigned char>& held,
                       int x, int y, int lens_width, int lens_height) {
    int start_x = 0, start_y = 0;
    if (!nearest_held(inverse, held, x, y, 2, start_x, start_y)) {
        return;
    }
    // The start is a held pixel's stored lens position; held pixels only get A rewritten here, so
    // the position read is not changed by work on other rows.
    Point2 start;
    raster_of_st(pixel_point(inverse.at(start_x, start_y)), lens_width, lens_height, start.x,
                 start.y);
    constexpr int side = inverse_coverage_grid;
    int seen = 0;
    Point2 sum;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            // A side x side grid of targets, each sought from the same start.
            const Point2 target{x + (i + 0.5) / side, y + (j + 0.5) / side};
            Point2 lens;
            if (polisher.seek(target, start, lens)) {
                ++seen;
                sum.x += lens.x;
                sum.y += lens.y;
            }
        }
    }
    float* pixel = inverse.at(x, y);
    const float one_point = 1.0f / static_cast<float>(side * side);
    const float coverage = static_cast<float>(seen) * one_point;
    // A held pixel keeps its polished position with A of at least one point's share, so it stays
    // held. An unheld pixel that sees points takes their mean lens position and their share, and
    // one that sees none stays as finish left it.
    if (held[pixel_index(x, y, inverse.width)] != 0) {
        pixel[3] = std::max(coverage, one_point);
    } else if (seen > 0) {
        const StPoint mean = st_of_raster(sum.x / seen, sum.y / seen, lens_width, lens_height);
        pixel[0] = static_cast<float>(mean.s);
        pixel[1] = static_cast<float>(mean.t);
        pixel[3] = coverage;
    }
}

} // namespace

void cover_inverse_edge(StMap& inverse, const LensCall& lens, const CameraSettings& camera,
                        int lens_width, int lens_height, int threads, PlateField field) {
    // A snapshot of which pixels are held, taken before any A is rewritten, so the edge test and
    // the branch in cover_plate_pixel ignore changes other rows make.
    std::vector<unsigned char> held(static_cast<std::size_t>(inverse.width) *
                                    static_cast<std::size_t>(inverse.height));
    for (std::size_t pixel = 0; pixel < held.size(); ++pixel) {
        held[pixel] = inverse.rgba[pixel * 4 + 3] > 0.0f ? 1 : 0;
    }
    const Camera lens_camera(camera, lens_width, lens_height);
    share_out(inverse.height, map_threads(threads), [&](int first_row, int end_row) {
        Polisher polisher(lens, lens_camera, lens_width, lens_height, inverse.width, inverse.height,
                          field);
        for (int y = first_row; y < end_row; ++y) {
            for (int x = 0; x < inverse.width; ++x) {
                if (on_held_edge(inverse, held, x, y)) {
                    cover_plate_pixel(polisher, inverse, held, x, y, lens_width, lens_height);
                }
            }
        }
    });
}

PolishedInverse polished_inverse_map(const LensCall& lens, const CameraSettings& camera, int width,
                                     int height, int threads, const PlateGeometry* plate) {
    // Without a given plate, the plate is plate_geometry at scale 1 by 1 for this camera and
    // frame; its field addresses every probe, and its size is the inverse's size.
    const PlateGeometry own_plate = plate_geometry(1.0, 1.0, camera, width, height);
    const PlateGeometry& used = plate != nullptr ? *plate : own_plate;
    const StMap forward = forward_map(lens, camera, width, height, threads, used.field);
    PolishedInverse polished;
    polished.map = inverse_map(forward, used.width, used.height);
    polish_inverse(polished.map, lens, camera, width, height, threads, used.field);
    // Measured at the pixels' centres, before the edge's partial pixels are added.
    polished.round_trip =
        measure_round_trip(polished.map, lens, camera, width, height, threads, used.field);
    cover_inverse_edge(polished.map, lens, camera, width, height, threads, used.field);
    // Counted after the edge is covered, so the partial count includes the border pixels.
    polished.figures = map_figures(polished.map);
    return polished;
}

} // namespace krender
