#include "platform/desktop_audio.hpp"

#include <windows.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>
// The device property keys are defined (not only declared) in this file.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "platform/win32/wakeup.hpp"
#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {

using Microsoft::WRL::ComPtr;

// COM for the calling thread, in the multithreaded apartment: the sound service's objects are
// used from this thread and call back on threads of their own.
class ComApartment {
 public:
  ComApartment() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (ready_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

class PropertyValue {
 public:
  PropertyValue() { PropVariantInit(&value_); }
  ~PropertyValue() { PropVariantClear(&value_); }
  PropertyValue(const PropertyValue&) = delete;
  PropertyValue& operator=(const PropertyValue&) = delete;
  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }

 private:
  PROPVARIANT value_;
};

ComPtr<IMMDeviceEnumerator> device_enumerator() {
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))))
    return nullptr;
  return enumerator;
}

// The name the user sees for the default endpoint of one direction; empty without one.
std::string default_name(IMMDeviceEnumerator& enumerator, EDataFlow flow) {
  ComPtr<IMMDevice> device;
  if (FAILED(enumerator.GetDefaultAudioEndpoint(flow, eConsole, &device))) return {};
  ComPtr<IPropertyStore> properties;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &properties))) return {};
  PropertyValue name;
  if (FAILED(properties->GetValue(PKEY_Device_FriendlyName, name.get())) || (*name).vt != VT_LPWSTR ||
      (*name).pwszVal == nullptr) {
    return {};
  }
  return win32::from_wide((*name).pwszVal);
}

DesktopAudioDefaults read_defaults() {
  const ComApartment com;
  if (!com.ready()) return {};
  const ComPtr<IMMDeviceEnumerator> enumerator = device_enumerator();
  if (!enumerator) return {};
  return {default_name(*enumerator.Get(), eCapture), default_name(*enumerator.Get(), eRender)};
}

// Tells the watch's thread of the sound service's changes, which arrive on the service's
// threads. Its own count of references keeps it, and the wake-up it shares, alive for as long as
// the service holds it.
class DeviceNotices final : public IMMNotificationClient {
 public:
  explicit DeviceNotices(std::shared_ptr<win32::Wakeup> wakeup) : wakeup_(std::move(wakeup)) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
      *object = static_cast<IMMNotificationClient*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return told(); }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return told(); }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return told(); }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return told(); }
  // A device's properties (its volume among them) change often and change no device list.
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  ~DeviceNotices() = default;

  HRESULT told() {
    wakeup_->notice();
    return S_OK;
  }

  std::shared_ptr<win32::Wakeup> wakeup_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

// Blocking calls into the sound service run on a thread of their own, which the answer outlives
// when the service is slow to give it; without a thread there is no answer.
DesktopAudioDefaults desktop_audio_defaults() {
  std::packaged_task<DesktopAudioDefaults()> task(read_defaults);
  std::future<DesktopAudioDefaults> answer = task.get_future();
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    return {};
  }
  if (answer.wait_for(DESKTOP_AUDIO_WAIT) != std::future_status::ready) return {};
  return answer.get();
}

struct DesktopAudioWatch::Watch {
  Changed changed;
  std::shared_ptr<win32::Wakeup> wakeup = std::make_shared<win32::Wakeup>();
  std::thread thread;

  // Registered for as long as the thread runs; `settled` is kept once registered, and broken by
  // a failure.
  void run(std::promise<void> settled) {
    const ComApartment com;
    if (!com.ready()) return;
    const ComPtr<IMMDeviceEnumerator> enumerator = device_enumerator();
    if (!enumerator) return;
    ComPtr<DeviceNotices> notices;
    notices.Attach(new DeviceNotices(wakeup));
    if (FAILED(enumerator->RegisterEndpointNotificationCallback(notices.Get()))) return;
    settled.set_value();
    while (wakeup->wait()) changed();
    enumerator->UnregisterEndpointNotificationCallback(notices.Get());
  }
};

// Waits (DESKTOP_AUDIO_WAIT at most) for the thread to register or to fail, so that no change
// after the return goes untold.
DesktopAudioWatch::DesktopAudioWatch(Changed changed) : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  std::promise<void> settled;
  const std::future<void> registered = settled.get_future();
  watch_->thread = std::thread([watch = watch_.get(), settled = std::move(settled)]() mutable {
    watch->run(std::move(settled));
  });
  registered.wait_for(DESKTOP_AUDIO_WAIT);
}

DesktopAudioWatch::~DesktopAudioWatch() {
  watch_->wakeup->stop();
  watch_->thread.join();
}

}  // namespace vn::platform
