// The window's resources, by number (quorvel.rc).
#pragma once

// The application icon, also the notification-area icon: eleven images.
#define QUORVEL_ICON 1
// The launcher button's picture, a 48 x 48 PNG with alpha.
#define QUORVEL_LAUNCHER_IMAGE 2
// The same picture at 192 x 192, scaled down from on screens above 96 DPI.
#define QUORVEL_LAUNCHER_IMAGE_LARGE 3
