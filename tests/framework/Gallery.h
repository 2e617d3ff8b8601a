#pragma once

#include <QImage>

namespace clientpick::testing {

// Builds a skinned form that holds every control kind of the framework, in the framework's own skin
// (plus a plain panel, a plain label and a selector whose skin element is missing, drawn plain),
// shows it on the current platform and returns its picture, with the open drop-down list of one
// selector painted where it opens.
QImage RenderGallery();

} // namespace clientpick::testing
