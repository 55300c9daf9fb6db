// The files of the page, embedded into the tool when it is built: the
// project's HTML, CSS and JavaScript and the plotting library installed
// from npm, so that the installed tool needs nothing beside it.
#ifndef QUARVEL_TOOLS_SERVE_PAGE_ASSETS_H
#define QUARVEL_TOOLS_SERVE_PAGE_ASSETS_H

#include <string_view>

namespace quarvel_serve {

struct PageAsset {
  std::string_view name;  // e.g. "app.js"
  std::string_view contentType;
  std::string_view bytes;
};

// The asset called `name`, or null.
const PageAsset* findPageAsset(std::string_view name);

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_PAGE_ASSETS_H
