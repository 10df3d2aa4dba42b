/*
 * Builds the SIP server, route and STUN server URIs from the host settings, with the ports fixed.
 */
#include "engine/server_addresses.hpp"

#include "base/settings.hpp"

namespace vn::engine {

std::string sip_server_addr() { return "sip:" + base::setting(base::Setting::sip_host) + ":5061;transport=tls"; }

// Built on sip_server_addr, so the route always names the same host, port and transport.
std::string sip_route() { return sip_server_addr() + ";lr"; }

std::string stun_server() { return "stun:" + base::setting(base::Setting::stun_host) + ":19302"; }

}  // namespace vn::engine
