// kelmora-render: reads its command line into a plan and carries it out
// (host/run/run.cpp).
#include "run/run.h"

int main(int argc, char** argv) {
    return krender::run_kelmora_render(argc, argv);
}
