/*
 * Turns the fetched manifest into the page's two answers. The check maps it to an UpdateInfo and
 * serialises it. The install runs fetch, download, in-memory signature check, save to the
 * temporary folder and elevated start, in that order, and stops at the first failure with its
 * error. Both read the installer URL from the same windows-i686 entry.
 */
#include "update/update_commands.hpp"

#include <utility>

#include "base/settings.hpp"
#include "config/context.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace vn::update {

namespace {

// The installer of this 32-bit Windows build, and its minisign signature next to it.
const std::initializer_list<std::string_view> kUrlPath = {"platforms", "windows-i686", "url"};
const std::initializer_list<std::string_view> kSignaturePath = {"platforms", "windows-i686", "signature"};

}  // namespace

base::Json to_json(const UpdateInfo& info) {
  return base::Json{{"available", info.available},
                    {"current", info.current},
                    {"latest", info.latest},
                    {"url", info.url},
                    {"notes", info.notes}};
}

UpdateInfo update_info_from(const base::Json& manifest) {
  UpdateInfo info;
  info.current = std::string(config::APP_VERSION);
  info.latest = text_at(manifest, {"version"});
  info.url = text_at(manifest, kUrlPath);
  info.notes = text_at(manifest, {"notes"});
  // A missing or empty version never counts as available. Versions compare as lists of numbers, so
  // latest "1.2.10" against current "1.2.9" gives [1,2,10] > [1,2,9] and is newer.
  info.available = !info.latest.empty() && is_newer_version(info.latest, info.current);
  return info;
}

asio::awaitable<base::Result<base::Json>> cmd_check_update() {
  auto manifest = co_await fetch_manifest();
  if (!manifest) co_return std::move(manifest).take_error();
  co_return to_json(update_info_from(*manifest));
}

asio::awaitable<base::Result<base::Json>> cmd_install_update() {
  auto manifest = co_await fetch_manifest();
  if (!manifest) co_return std::move(manifest).take_error();
  const base::Json* url = value_at(*manifest, kUrlPath);
  // Unlike update_info_from, a missing or non-string URL is an error here rather than an empty
  // text.
  if (!url || !url->is_string()) co_return base::fail("no download URL in manifest");

  auto installer = co_await download_installer(url->get<std::string>(), kDownloadLimits);
  if (!installer) co_return std::move(installer).take_error();

  // Checked in memory, so an installer that fails is never saved where it could be started.
  auto verified = verify_installer(*installer, text_at(*manifest, kSignaturePath),
                                   base::setting(base::Setting::update_pubkey));
  if (!verified) co_return std::move(verified).take_error();

  // The fixed file name means an earlier download at the same path is overwritten by this one.
  const auto path = platform::temp_folder() / UPDATE_SETUP_FILE;
  if (auto saved = platform::write_whole_file(path, *installer); !saved) {
    co_return base::fail("save failed: " + saved.error());
  }
  if (auto started = start_elevated(path); !started) co_return std::move(started).take_error();
  // The success path never reaches a co_return, because this call ends the process.
  end_process_after_launch();
}

}  // namespace vn::update
