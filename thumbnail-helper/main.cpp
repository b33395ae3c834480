// vistrel <input-path> <output-path> <max-size>: writes a PNG thumbnail of one file.
#include <cstdio>

int main(int argc, char**) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vistrel <input-path> <output-path> <max-size>\n");
        return 1;
    }
    std::fprintf(stderr, "vistrel: thumbnails are not built yet\n");
    return 1;
}
