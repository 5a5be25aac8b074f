#pragma once

// Includes a page builder must not have: it reads no settings and writes no files.
#include "config/folders.h"
#include "media/speech.h"
#include "nav/controls.h"
