#pragma once

namespace clientpick::testing {

// Runs the GoogleTest tests of a widget test binary: Qt's offscreen platform unless one is set, one
// QApplication for the whole run, and an exception display that fails the running test when an
// error reaches it unasked. A binary that needs Qt set up otherwise (a display scale) sets its
// environment in its own main and then calls this.
int runWidgetTests(int argc, char** argv);

} // namespace clientpick::testing
