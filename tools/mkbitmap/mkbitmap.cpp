// mkbitmap: draws an editor's background bitmap at build time.
//   mkbitmap OUT.png WIDTH HEIGHT TOP BOTTOM
// TOP and BOTTOM are RRGGBB colours: a vertical blend from one to the other,
// crossed by faint horizontal rules every 4 pixels and framed by a 1-pixel
// darker edge. Opaque, so the widgets' transparent parts show it as it is.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool parseColour(const char* text, double rgb[3]) {
    unsigned r, g, b;
    if (std::sscanf(text, "%2x%2x%2x", &r, &g, &b) != 3) return false;
    rgb[0] = r / 255.0;
    rgb[1] = g / 255.0;
    rgb[2] = b / 255.0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double top[3], bottom[3];
    const int width = argc == 6 ? std::atoi(argv[2]) : 0;
    const int height = argc == 6 ? std::atoi(argv[3]) : 0;
    if (argc != 6 || width <= 0 || height <= 0 || width > 4096 || height > 4096 || !parseColour(argv[4], top) ||
        !parseColour(argv[5], bottom)) {
        std::fprintf(stderr, "usage: mkbitmap OUT.png WIDTH HEIGHT RRGGBB RRGGBB\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* blend = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(blend, 0, top[0], top[1], top[2]);
    cairo_pattern_add_color_stop_rgb(blend, 1, bottom[0], bottom[1], bottom[2]);
    cairo_set_source(cr, blend);
    cairo_paint(cr);
    cairo_pattern_destroy(blend);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    for (int y = 3; y < height; y += 4) cairo_rectangle(cr, 0, y, width, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "mkbitmap: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
