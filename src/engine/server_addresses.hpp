#pragma once
// Where the engine reaches the SIP server and the STUN server; the hosts are settings, the
// ports, the transport and loose routing are fixed.

#include <string>

namespace vn::engine {

// SIP_SERVER_ADDR: "sip:<host>:5061;transport=tls".
std::string sip_server_addr();

// SIP_ROUTE: "sip:<host>:5061;transport=tls;lr".
std::string sip_route();

// STUN_SERVER: "stun:<host>:19302".
std::string stun_server();

}  // namespace vn::engine
