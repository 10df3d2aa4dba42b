/*
 * Sends the engine's log records into an spdlog logger named "engine" that shares the default
 * logger's sinks; the callback finds that logger through the callbacks' user data, and the
 * engine's level mask is set from the logger's filter once, at registration, so records the logger
 * would drop are not produced.
 */
#include "engine/engine_log.hpp"

#include <memory>

#include <linphone/core.h>
#include <spdlog/spdlog.h>

namespace vn::engine {

namespace {
spdlog::level::level_enum to_spdlog(LinphoneLogLevel level) {
  switch (level) {
    case LinphoneLogLevelDebug: return spdlog::level::debug;
    case LinphoneLogLevelTrace: return spdlog::level::trace;
    case LinphoneLogLevelMessage: return spdlog::level::info;
    case LinphoneLogLevelWarning: return spdlog::level::warn;
    case LinphoneLogLevelError: return spdlog::level::err;
    case LinphoneLogLevelFatal: return spdlog::level::critical;
  }
  // Reached only for a value outside the six listed levels.
  return spdlog::level::info;
}

// The engine levels that the logger lets through, so the engine formats no record it drops.
unsigned int engine_mask(const spdlog::logger& logger) {
  unsigned int mask = 0;
  for (LinphoneLogLevel l : {LinphoneLogLevelDebug, LinphoneLogLevelTrace, LinphoneLogLevelMessage,
                             LinphoneLogLevelWarning, LinphoneLogLevelError, LinphoneLogLevelFatal}) {
    // The mask is built by OR-ing together each engine level whose mapped spdlog level the logger
    // admits.
    if (logger.should_log(to_spdlog(l))) mask |= l;
  }
  return mask;
}

constexpr const char* kLoggerName = "engine";

void write(LinphoneLoggingService* service, const char* domain, LinphoneLogLevel level, const char* message) {
  // The logger is owned by spdlog's registry, which outlives the engine.
  auto* logger = static_cast<spdlog::logger*>(
      linphone_logging_service_cbs_get_user_data(linphone_logging_service_get_current_callbacks(service)));
  if (logger == nullptr || message == nullptr) return;
  logger->log(to_spdlog(level), "[{}] {}", domain ? domain : "", message);
}
}  // namespace

void route_engine_logs() {
  // A logger already registered under this name means the routing is done, which makes later calls
  // no-ops.
  if (spdlog::get(kLoggerName)) return;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  spdlog::initialize_logger(logger);  // registers it and applies the configured filter

  LinphoneLoggingService* service = linphone_logging_service_get();
  LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
  linphone_logging_service_cbs_set_log_message_written(cbs, write);
  linphone_logging_service_cbs_set_user_data(cbs, logger.get());
  linphone_logging_service_add_callbacks(service, cbs);
  // This function's reference is dropped once the callbacks are added to the service.
  linphone_logging_service_cbs_unref(cbs);
  linphone_logging_service_set_log_level_mask(service, engine_mask(*logger));
}

}  // namespace vn::engine
