// Render progress as written to its stream: a bar that fits the terminal and
// redraws in place, and a line per quarter without a terminal.
#include "render/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace krender;

namespace {

// What a Progress wrote to its stream, as text.
class CapturedStream {
  public:
    CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
    ~CapturedStream() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* stream() const { return stream_; }
    std::string text() {
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// Feeds a render of 1000 pixels through in steps of `step`, then reports the
// whole, as the renderer does at its end.
void render_through(Progress& progress, std::size_t step) {
    for (std::size_t done = 0; done < 1000; done += step) {
        progress.update(done);
    }
    progress.update(1000);
    progress.finish();
}

} // namespace

TEST(RenderProgress, WithoutATerminalALinePerQuarter) {
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{7}, std::size_t{250}, std::size_t{1000}}) {
        SCOPED_TRACE(step);
        CapturedStream captured;
        Progress progress(1000, captured.stream(), false, {false, 80});
        render_through(progress, step);
        const std::string text = captured.text();
        std::size_t at = 0;
        for (const char* quarter : {"25%", "50%", "75%", "100%"}) {
            at = text.find(std::string("kelmora-render: ") + quarter + " rendered", at);
            EXPECT_NE(at, std::string::npos) << quarter << " in " << text;
        }
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    }
}

TEST(RenderProgress, OnATerminalTheBarFitsAndRedrawsInPlace) {
    for (const int columns : {20, 50, 80, 200}) {
        SCOPED_TRACE(columns);
        CapturedStream captured;
        Progress progress(1000, captured.stream(), false, {true, columns});
        render_through(progress, 100);
        progress.writing("a-rather-long-name-for-the-image-file-being-written.exr", 1000);
        progress.finish();
        const std::string text = captured.text();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // Each redraw: a carriage return, at most columns - 1 characters, and
        // the rest of the line cleared.
        std::size_t redraws = 0;
        for (std::size_t at = text.find('\r'); at != std::string::npos;
             at = text.find('\r', at + 1)) {
            const std::size_t end = text.find("\033[K", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LT(static_cast<int>(end - at - 1), columns);
            ++redraws;
        }
        EXPECT_GE(redraws, 11u);
        EXPECT_NE(text.find("\rwriting a-rather"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "cleared at the end";
    }
}

TEST(RenderProgress, WritingALargeImageIsSaidInPlainLinesToo) {
    CapturedStream captured;
    Progress progress(10, captured.stream(), false, {false, 80});
    progress.writing("small.png", 100);
    progress.writing("large.exr", std::size_t{1} << 24);
    EXPECT_EQ(captured.text(), "kelmora-render: writing large.exr\n");
}
