#pragma once
// Owning handles for the engine objects the application creates, each released with the engine's
// own release call when the handle goes out of scope; and the SIP stack's object pool of a thread.

#include <memory>

#include <belle-sip/object.h>
#include <linphone/core.h>

namespace vn::engine {

template <class T, void (*Release)(T*)>
struct EngineRelease {
  void operator()(T* p) const { Release(p); }
};

using AddressPtr = std::unique_ptr<LinphoneAddress, EngineRelease<LinphoneAddress, linphone_address_unref>>;
using AuthInfoPtr = std::unique_ptr<LinphoneAuthInfo, EngineRelease<LinphoneAuthInfo, linphone_auth_info_unref>>;
using ProxyConfigPtr =
    std::unique_ptr<LinphoneProxyConfig, EngineRelease<LinphoneProxyConfig, linphone_proxy_config_unref>>;
using ConfigPtr = std::unique_ptr<LinphoneConfig, EngineRelease<LinphoneConfig, linphone_config_unref>>;
using CoreCbsPtr = std::unique_ptr<LinphoneCoreCbs, EngineRelease<LinphoneCoreCbs, linphone_core_cbs_unref>>;
using VideoPolicyPtr = std::unique_ptr<LinphoneVideoActivationPolicy,
                                       EngineRelease<LinphoneVideoActivationPolicy, linphone_video_activation_policy_unref>>;

// A list of audio devices that the engine gave as a new list: the list and a reference on each.
inline void release_audio_devices(bctbx_list_t* list) {
  bctbx_list_free_with_data(list, [](void* device) { linphone_audio_device_unref(static_cast<LinphoneAudioDevice*>(device)); });
}
using AudioDeviceList = std::unique_ptr<bctbx_list_t, EngineRelease<bctbx_list_t, release_audio_devices>>;

// The SIP stack parks the temporary objects of each engine call in an object pool of the calling
// thread, and frees them when that pool is cleaned. Only the engine thread has a pool of the
// stack's own; on any other thread the objects would never be freed. SipObjectPool gives the
// current thread a pool for as long as it lives, and frees what was parked in it at the end.
class SipObjectPool {
 public:
  SipObjectPool() : pool_(belle_sip_object_pool_push()) {}
  ~SipObjectPool() { belle_sip_object_unref(pool_); }
  SipObjectPool(const SipObjectPool&) = delete;
  SipObjectPool& operator=(const SipObjectPool&) = delete;

 private:
  belle_sip_object_pool_t* pool_;
};

}  // namespace vn::engine
