#pragma once
// The application configuration the shell runs with: identity, the one window, the page
// security policy, the permission grant, plug-in settings, the icon and the embedded assets.
// Built once by generated_context and never changed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets.hpp"

namespace vn::config {

inline constexpr std::string_view PRODUCT_NAME = "Varnok Phone";
inline constexpr std::string_view APP_VERSION = "1.2.6";
inline constexpr std::string_view APP_IDENTIFIER = "com.varnok.phone";
inline constexpr std::string_view PACKAGE_NAME = "varnok-phone";

inline constexpr std::string_view PAGE_CSP =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width;
  int height;
  bool center;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool decorations;
  bool visible;
  bool focus;
  bool fullscreen;
  bool maximized;
  bool transparent;
  bool always_on_top;
  bool skip_taskbar;
};

extern const WindowConfig MAIN_WINDOW;

inline constexpr int ICON_SIZE = 32;
using IconPixels = std::array<std::uint8_t, ICON_SIZE * ICON_SIZE * 4>;

// The 32x32 RGBA (8 bits a channel, rows top to bottom) default window icon.
const IconPixels& default_window_icon();

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string author;
  std::string description;
};

struct Context {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string csp;
  bool global_object_exposed;
  // Page-side operations granted to the window "main" for pages of the application's own origin,
  // as "module:operation" names of the shell.
  std::vector<std::string> permissions;
  std::vector<std::string> permission_windows;
  nlohmann::ordered_json plugin_settings;
  std::vector<std::string> icon_list;
  const IconPixels* window_icon;
  AssetSet assets;
};

// Builds the configuration around the embedded asset set. Runs on the configuration thread.
Context generated_context(AssetSet assets);

// The Content-Security-Policy header of an HTML page: PAGE_CSP with the script hashes, then the
// page's own hashes, appended to script-src.
std::string html_csp(const std::string& csp, const AssetSet& assets, std::string_view page);

}  // namespace vn::config
