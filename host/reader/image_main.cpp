// kelmora-image-reader: the program kelmora-render runs, under limits, to
// read image files with OpenImageIO (host/image/image_reader.cpp). It links
// only what reading needs.
#include "image/decoder/image_reader_program.h"

#include <unistd.h>

int main(int argc, char** argv) {
    // The reply is written; no teardown of the libraries is worth waiting for.
    _exit(krender::run_image_reader(argc, argv));
}
