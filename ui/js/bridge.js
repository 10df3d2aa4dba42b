// The page's bridge to the native shell: `VN.invoke`, `VN.listen` and one wrapper per command.
// Each wrapper passes its parameters under the command's keys and returns the shell's promise
// unchanged; nothing is checked or converted here.
const shell = window.__VN_SHELL__;

const invoke = (cmd, args) => (args === undefined ? shell.core.invoke(cmd) : shell.core.invoke(cmd, args));
const listen = (name, handler) => shell.event.listen(name, handler);

window.VN = {
  invoke,
  listen,
  register: (domain, ext, pass) => invoke('cmd_register', { domain, extension: ext, password: pass }),
  unregister: () => invoke('cmd_unregister'),
  call: (address) => invoke('cmd_call', { address }),
  accept: () => invoke('cmd_accept'),
  hangup: () => invoke('cmd_hangup'),
  hold: () => invoke('cmd_hold'),
  resume: () => invoke('cmd_resume'),
  sendDtmf: (digit) => invoke('cmd_send_dtmf', { digit }),
  transfer: (target) => invoke('cmd_transfer', { target }),
  redirect: (target) => invoke('cmd_redirect', { target }),
  listAudioDevices: () => invoke('cmd_list_audio_devices'),
  setInputDevice: (id) => invoke('cmd_set_input_device', { id }),
  setOutputDevice: (id) => invoke('cmd_set_output_device', { id }),
  handleToken: (token) => invoke('cmd_handle_token', { token }),
  loadCredentials: () => invoke('cmd_load_saved_credentials'),
  saveCredentials: (d, e, p) => invoke('cmd_save_credentials', { domain: d, ext: e, pass: p }),
  clearCredentials: () => invoke('cmd_clear_credentials'),
  getHistory: () => invoke('cmd_get_history'),
  logCall: (remote, duration, direction) => invoke('cmd_log_call', { remote, duration, direction }),
  checkUpdate: () => invoke('cmd_check_update'),
  installUpdate: () => invoke('cmd_install_update'),
  setAlwaysOnTop: (on) => invoke('cmd_set_always_on_top', { on }),
  setMini: (on) => invoke('cmd_set_mini', { on }),
  syncWindowsContacts: () => invoke('cmd_sync_windows_contacts'),
  // Microphone mute of the call screens.
  setMute: (on) => invoke('cmd_set_mute', { on }),
};
