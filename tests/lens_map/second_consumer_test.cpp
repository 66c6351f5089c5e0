// OpenImageIO's own st_warp, as `oiiotool --st_warp` runs it, applies the
// forward map to a pinhole render four times the frame's size; the result
// must match kelmora-render's lens render of the same camera where the map
// holds a point. Read with the other t convention, it must not.
#include "lens_map_fixture.h"

#include <gtest/gtest.h>

namespace {

// PSNR in dB of the colour over the pixels the map holds and the render
// covers in full (see psnr_where_held). Measured at 160x120 from a 640x480
// plate: 28.0 dB read as Nuke reads it (flip_t=1), 10.0 dB flipped; kelmora's
// own warp 34.4 dB.
constexpr double matching_psnr = 25.0;

constexpr int plate_factor = 4;
const LensCase frame{"default", {0.75f, 1.0f, 1.0f, 1.0f, 1}, krender::ImageFit::ellipse, 160, 120};

std::vector<std::string> sized(std::vector<std::string> flags, int width, int height) {
    flags.insert(flags.end(), {"--width", std::to_string(width), "--height", std::to_string(height),
                               "--spp", "16"});
    return flags;
}

Pixels st_warp(const ScratchFolder& folder, const std::string& plate, const std::string& map,
               bool flip_t) {
    const std::string out = folder.file(flip_t ? "warped_nuke.exr" : "warped_flipped.exr");
    const ProgramResult result = run_program(
        KELMORA_OIIOTOOL, {plate, map, std::string("--st_warp:flip_t=") + (flip_t ? "1" : "0"),
                           "-d", "float", "-o", out});
    if (result.exit_code != 0) {
        throw std::runtime_error("oiiotool failed: " + result.err);
    }
    return read_pixels(out);
}

TEST(SecondConsumer, OiiotoolWarpsAPlateIntoTheLensRender) {
    ScratchFolder folder;
    const std::string lens_file = folder.file("lens.exr");
    const std::string plate_file = folder.file("plate.exr");
    std::vector<std::string> lens_flags = sized(frame.render_flags(), frame.width, frame.height);
    lens_flags.insert(lens_flags.end(), {"--exr-float", "--out", lens_file});
    ASSERT_EQ(0, render(lens_flags).exit_code);
    std::vector<std::string> plate_flags =
        sized({"--no-lens"}, frame.width * plate_factor, frame.height * plate_factor);
    plate_flags.insert(plate_flags.end(), {"--exr-float", "--out", plate_file});
    ASSERT_EQ(0, render(plate_flags).exit_code);

    const std::string map_file = folder.file("map.exr");
    std::vector<std::string> map_flags = frame.render_flags();
    map_flags.insert(map_flags.end(), {"--width", std::to_string(frame.width), "--height",
                                       std::to_string(frame.height), "--stmap", map_file});
    ASSERT_EQ(0, render(map_flags).exit_code);
    const krender::StMap map =
        krender::forward_map(frame.lens(), frame.camera(), frame.width, frame.height);

    const Pixels lens = read_pixels(lens_file);
    const double nuke = psnr_where_held(st_warp(folder, plate_file, map_file, true), lens, map);
    const double flipped = psnr_where_held(st_warp(folder, plate_file, map_file, false), lens, map);
    RecordProperty("psnr_db", std::to_string(nuke));
    RecordProperty("psnr_flipped_db", std::to_string(flipped));
    EXPECT_GE(nuke, matching_psnr);
    EXPECT_LT(flipped, matching_psnr);

    // kelmora's own warp of the same plate matches as well.
    const std::string warped_file = folder.file("warped_kelmora.exr");
    std::vector<std::string> warp_flags = frame.render_flags();
    warp_flags.insert(warp_flags.end(), {"--warp", plate_file, "--width",
                                         std::to_string(frame.width), "--out", warped_file});
    ASSERT_EQ(0, render(warp_flags).exit_code);
    const double own = psnr_where_held(read_pixels(warped_file), lens, map);
    RecordProperty("psnr_kelmora_warp_db", std::to_string(own));
    EXPECT_GE(own, matching_psnr);
    std::printf("PSNR where A = 1: oiiotool --st_warp:flip_t=1 %.2f dB, flip_t=0 %.2f dB, "
                "kelmora warp %.2f dB\n",
                nuke, flipped, own);
}

} // namespace
