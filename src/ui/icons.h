#pragma once

#include <QIcon>

enum class Icon { Bird, Refresh, Back, Plus, Bin, More };

// Our own vector drawings, rendered sharp at any size and device pixel ratio.
QIcon icon(Icon which);
