#pragma once

// An upward include the layer check must refuse.
#include "http/request.h"
#include "web/webserver.h"
