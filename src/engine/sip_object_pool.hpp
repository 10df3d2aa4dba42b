#pragma once
// The SIP stack parks the temporary objects of each engine call in an object pool of the calling
// thread, and frees them when that pool is cleaned. Only the engine thread has a pool of the
// stack's own; on any other thread the objects would never be freed. SipObjectPool gives the
// current thread a pool for as long as it lives, and frees what was parked in it at the end.

#include <belle-sip/object.h>

namespace vn::engine {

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
