// What a screen handler sees and returns: the web layer's contract
// (server/page_context.h), named here for the pages.
#pragma once
#include "server/page_context.h"
