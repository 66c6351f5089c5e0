// The kelmora-image-reader program: what kelmora-render runs, under limits,
// to read one image file (image/image_reader.h). It links OpenImageIO and
// little else. The libraries' own messages on its standard error are kept,
// and the first of them folded into the reason an image is refused.
#ifndef KELMORA_RENDER_IMAGE_DECODER_IMAGE_READER_PROGRAM_H
#define KELMORA_RENDER_IMAGE_DECODER_IMAGE_READER_PROGRAM_H

namespace krender {

// Usage: kelmora-image-reader REQUEST [TYPE] FILE (image/image_wire.h);
// FILE "-" reads image file bytes from the standard input, "-raw W H" raw
// BGRA texels. The reply goes to descriptor 3. Returns the exit status.
// `kelmora-image-reader --serve` stays for a whole run, the libraries
// loaded, and reads each file asked on descriptor 3 in a forked copy of
// itself (common/reader_server.h).
int run_image_reader(int argc, char** argv);

} // namespace krender

#endif
