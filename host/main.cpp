// kelmora-render: reads its command line into a plan and carries it out
// (host/cli/program.cpp), or serves the live preview (host/preview/).
#include "cli/program.h"
#include "preview/preview_server.h"

int main(int argc, char** argv) {
    return krender::run_kelmora_render(argc, argv, krender::serve_preview);
}
