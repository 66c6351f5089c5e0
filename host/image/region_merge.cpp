/*
 * Merges separately rendered region images into one frame image. Each path is read from its header
 * alone into a Piece, checked against the first piece, then all are checked to tile the frame and
 * to match the target's format. Only after every check passes is a frame-sized buffer allocated.
 * Each piece's pixels are then read straight into their rectangle, and the whole is written
 * through write_pixels(), so a refused merge never reaches the target.
 */
#include "image/region_merge.h"

#include "common/text.h"

#include "common/errors.h"
#include "image/file_header.h"
#include "image/image_module.h"
#include "image/image_reader.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace krender {

namespace {

// What one piece's header says about it, kept so pieces can be compared and pasted without
// reopening headers: stored pixel type, channel count, place in the frame, and its kelmora:
// settings other than region and frame.
struct Piece {
    std::string path;
    ImageFormat format = ImageFormat::png;
    PixelType stored = PixelType::uint8;
    int channels = 0;
    Placement placement;
    ImageSettings settings;
};

// Only the header is read here; an ImageRefused from the reader is passed to fail() with the
// piece's path, so the message says which piece could not be opened.
ImageFileInfo open_piece(const std::string& path) {
    try {
        return read_image_header(path);
    } catch (const ImageRefused& refused) {
        fail("cannot merge " + path, refused.reason());
    }
}

// Goes by the format name the header reader reports: "png" and "openexr" are taken, and any other
// name, a TIFF or JPEG among them, is refused.
ImageFormat format_of(const ImageFileInfo& info, const std::string& path) {
    if (info.format == "png") {
        return ImageFormat::png;
    }
    if (info.format != "openexr") {
        fail("cannot merge " + path,
             "is a " + info.format + " image; region images are .png or .exr");
    }
    return ImageFormat::exr;
}

Piece read_piece(const std::string& path) {
    const ImageFileInfo info = open_piece(path);
    // The stored type and placement start as placeholders and are overwritten by
    // pixel_type_named() and read_placement() just below.
    Piece piece{path,
                format_of(info, path),
                PixelType::uint8,
                static_cast<int>(info.channels.size()),
                {},
                recorded_settings(info.attributes)};
    if (!pixel_type_named(info.stored, piece.stored)) {
        fail("cannot merge " + path,
             "has " + info.stored + " pixels, which kelmora-render does not write");
    }
    // Demanding four channels of every piece is what lets check_alike() skip comparing channel
    // counts and lets one pixel_bytes() size the whole merged buffer.
    if (piece.channels != 4) {
        fail("cannot merge " + path,
             "has " + std::to_string(piece.channels) + " channels, not RGBA");
    }
    if (!read_placement(info, piece.format, piece.placement)) {
        fail("cannot merge " + path,
             "does not say where it goes in the frame (render it with --region)");
    }
    const Placement& placement = piece.placement;
    // The frame size comes from the file and later sizes the merged buffer, so it is bounded
    // first: a 1x1 frame passes, while a 0-wide one or one beyond largest_image_side fails.
    if (placement.frame_width < 1 || placement.frame_height < 1 ||
        placement.frame_width > largest_image_side || placement.frame_height > largest_image_side) {
        fail("cannot merge " + path,
             "claims a frame of " + size_text(placement.frame_width, placement.frame_height));
    }
    const Region& r = placement.region;
    // check_cover() relies on every region lying inside the frame: only then do non-overlapping
    // areas that sum to the frame's area leave no gap.
    if (r.width() != info.width || r.height() != info.height ||
        !r.lies_within(placement.frame_width, placement.frame_height)) {
        fail("cannot merge " + path, "its region does not fit its pixels or its frame");
    }
    return piece;
}

void check_alike(const Piece& first, const Piece& piece) {
    if (piece.format != first.format) {
        fail("cannot merge " + piece.path, "mixes .png and .exr pieces");
    }
    if (piece.stored != first.stored) {
        fail("cannot merge " + piece.path, "its pixel type differs from " + first.path + "'s");
    }
    if (piece.placement.frame_width != first.placement.frame_width ||
        piece.placement.frame_height != first.placement.frame_height) {
        fail("cannot merge " + piece.path,
             "belongs to a " +
                 size_text(piece.placement.frame_width, piece.placement.frame_height) + " frame, " +
                 first.path + " to a " +
                 size_text(first.placement.frame_width, first.placement.frame_height) + " one");
    }
    // The settings are compared both ways, so a setting that only one piece records also fails,
    // shown as (none) on the side that lacks it.
    SettingDifference difference;
    if (first_difference(first.settings, piece.settings, difference)) {
        fail("cannot merge " + piece.path,
             std::string("was rendered with ") + settings_namespace + difference.name + " " +
                 difference.second_value + ", " + first.path + " with " + difference.first_value);
    }
}

// Regions inside the frame that do not overlap and add up to its area cover
// it exactly.
void check_cover(const std::vector<Piece>& pieces) {
    // Each region is tested against every earlier one, and the later piece of an overlapping pair
    // is the one named. Two 4x2 regions at y0 0 and y0 2 in a 4x4 frame add 8 + 8 = 16 and pass.
    std::size_t covered = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Region& region = pieces[i].placement.region;
        for (std::size_t j = 0; j < i; ++j) {
            if (region.overlaps(pieces[j].placement.region)) {
                fail("cannot merge " + pieces[i].path, "overlaps " + pieces[j].path);
            }
        }
        covered += region.pixel_count();
    }
    const Placement& frame = pieces.front().placement;
    const Region whole{0, 0, frame.frame_width, frame.frame_height};
    // With no overlaps and every region inside the frame, covered can only fall short of the
    // frame's area, so the subtraction counts the pixels no piece reaches.
    if (covered != whole.pixel_count()) {
        const std::size_t uncovered = whole.pixel_count() - covered;
        throw std::runtime_error(
            "cannot merge: the pieces leave " + std::to_string(uncovered) + " of the " +
            std::to_string(whole.pixel_count()) + " pixels of the " +
            size_text(frame.frame_width, frame.frame_height) + " frame uncovered");
    }
}

// The pieces' stored bytes are copied, not re-encoded, so the frame must be written in the pieces'
// own format. The target's format comes from its extension, and the error names the extension to
// use.
void check_target(const Piece& first, const OutputTarget& target) {
    if (target.format != first.format) {
        const char* extension = first.format == ImageFormat::png ? ".png" : ".exr";
        throw std::runtime_error("cannot merge into " + target.path + ": the pieces are " +
                                 extension + " images; name the frame " + extension + " too");
    }
}

// The bytes of a pixel as the encoders are given it.
std::size_t pixel_bytes(const Piece& piece) {
    return static_cast<std::size_t>(piece.channels) * given_bytes(piece.stored);
}

// Reads a piece's pixels straight into their place in the frame's buffer.
void paste(const Piece& piece, std::vector<unsigned char>& frame, std::size_t row_bytes) {
    const Region& r = piece.placement.region;
    // A piece at x0 10, y0 20 starts 20 frame rows plus 10 pixels into the buffer. The reader
    // steps by the frame's row_bytes, so each of the piece's rows lands directly below the
    // previous one.
    unsigned char* corner = frame.data() + static_cast<std::size_t>(r.y0) * row_bytes +
                            static_cast<std::size_t>(r.x0) * pixel_bytes(piece);
    try {
        read_image_pixels(piece.path, piece.stored, piece.channels, corner,
                          static_cast<std::ptrdiff_t>(row_bytes));
    } catch (const ImageRefused& refused) {
        fail("cannot merge " + piece.path, refused.reason());
    }
}

} // namespace

MergedFrame merge_regions(const std::vector<std::string>& paths, const OutputTarget& target) {
    std::vector<Piece> pieces;
    for (const std::string& path : paths) {
        pieces.push_back(read_piece(path));
        check_alike(pieces.front(), pieces.back());
    }
    check_cover(pieces);
    const Piece& first = pieces.front();
    check_target(first, target);

    const MergedFrame merged{first.placement.frame_width, first.placement.frame_height};
    const std::size_t row_bytes = static_cast<std::size_t>(merged.width) * pixel_bytes(first);
    // The buffer is zero-filled, but since the cover was checked, exactly one piece overwrites
    // each byte.
    std::vector<unsigned char> frame(row_bytes * static_cast<std::size_t>(merged.height));
    for (const Piece& piece : pieces) {
        paste(piece, frame, row_bytes);
    }
    // The merged image is placed as a region spanning its whole frame from 0,0. Its pixel type and
    // settings are the first piece's, which check_alike() showed every piece shares.
    const Placement whole{{0, 0, merged.width, merged.height}, merged.width, merged.height};
    write_pixels(target, file_header(whole, target, first.stored, first.settings), frame.data());
    return merged;
}

} // namespace krender
