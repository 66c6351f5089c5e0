/*
 * Finds runs of '#' in a path's file name and uses the first run to place a zero-padded frame
 * number into the path. hash_run_of scans only from after the last '/': it counts every run and
 * records where the first begins and how long it is. path_for_frame replaces that run, and
 * has_frame_pattern tests whether any run exists. frame_path_problem demands exactly one run, wide
 * enough for the range's highest frame.
 */
#include "shot/frame_path.h"

#include <string>

namespace krender {

namespace {

// Where a run of '#' lies in a path: its start and length (0 for none).
struct HashRun {
    std::string::size_type start = std::string::npos;
    std::string::size_type length = 0;
    // start and length describe the first run only, so a name with several runs still reports a
    // position.
    int runs = 0; // how many separate runs the file name holds
};

std::string::size_type file_name_start(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

HashRun hash_run_of(const std::string& path) {
    HashRun run;
    std::string::size_type at = path.find('#', file_name_start(path));
    while (at != std::string::npos) {
        // end is npos when the run reaches the end of the path, and the length then runs to the
        // path's end. For example, "a/s.##.##" gives a first run at 4 of length 2, and runs 2.
        const std::string::size_type end = path.find_first_not_of('#', at);
        const std::string::size_type length = (end == std::string::npos ? path.size() : end) - at;
        if (run.runs == 0) {
            run.start = at;
            run.length = length;
        }
        ++run.runs;
        at = end == std::string::npos ? end : path.find('#', end);
    }
    return run;
}

std::string padded(int frame, std::string::size_type width) {
    const std::string digits = std::to_string(frame);
    // Numbers wider than the run are kept whole, never cut: padded(7, 4) is "0007" and
    // padded(12345, 4) is "12345".
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

} // namespace

bool has_frame_pattern(const std::string& path) {
    return hash_run_of(path).runs > 0;
}

std::string path_for_frame(const std::string& path, int frame) {
    const HashRun run = hash_run_of(path);
    if (run.runs == 0) {
        return path;
    }
    std::string framed = path;
    framed.replace(run.start, run.length, padded(frame, run.length));
    return framed;
}

std::string frame_path_problem(const std::string& path, const FrameRange& range) {
    const HashRun run = hash_run_of(path);
    if (run.runs == 0) {
        return ("'" + path + "' has no '#' in its file name for the frame number " +
                "(e.g. shot.####.exr): every frame would overwrite the last");
    }
    if (run.runs > 1) {
        return ("'" + path + "' has " + std::to_string(run.runs) +
                " runs of '#' in its file name: give the frame number one run");
    }
    // Frames are never negative, so the highest frame is also the widest number. For "s.##.exr"
    // over 1-100, "100" needs 3 digits against the run's 2.
    const std::string widest = std::to_string(range.last_frame());
    if (widest.size() > run.length) {
        return ("'" + path + "' leaves " + std::to_string(run.length) +
                " digits for the frame number, but frame " + widest + " needs " +
                std::to_string(widest.size()) + ": write at least " +
                std::string(widest.size(), '#'));
    }
    return "";
}

} // namespace krender
