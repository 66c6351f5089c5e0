// Shares a count of work items (a render's tiles) out across threads in chunks, through TBB.
#ifndef KELMORA_RENDER_COMMON_WORK_SHARING_H
#define KELMORA_RENDER_COMMON_WORK_SHARING_H

#include <functional>

namespace krender {

// Calls work(begin, end) for chunks of [0, count) that together cover it
// once, on `threads` threads at most (the calling one among them, and even
// more than the machine has cores), and returns when every chunk is done.
void share_out(int count, int threads, const std::function<void(int begin, int end)>& work);

} // namespace krender

#endif
