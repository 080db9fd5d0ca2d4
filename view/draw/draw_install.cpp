// The draw dialect plugged into the terminal engine at start-up: face
// rendering runs faces' `draw` blocks, and the platform's draw-image runs
// draw blocks on images. Both this and the platform's routines are steps
// that the library's built-ins run, handed over here.
#include "runtime/environment/routines.h"
#include "view/draw/draw_entry.h"
#include "view/draw/keywords.h"
#include "view/terminal/platform.h"

namespace qor::environment {

void install_draw_dialect() {
    draw::refresh_keywords();
    draw::install_face_drawing();
    tui::set_draw_image_hook(draw::draw_on_image);
}

void install_interface() { install_interface_steps({define_view_routines, install_draw_dialect}); }

}  // namespace qor::environment
