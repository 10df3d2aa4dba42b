// The text catalogue and the page language: English, Spanish and Arabic (right to left). Sets
// the document's language and direction before any screen is built, re-labels marked elements,
// and remembers the user's choice in local storage.

const VN_DICT = {
  en: {
    "app.tagline": "SECURE SIP LINK",
    "login.lang": "Language",
    "login.domain": "Domain",
    "login.ext": "Extension",
    "login.pass": "Password",
    "login.connect": "Connect",
    "login.connecting": "Connecting…",
    "login.ph.domain": "pbx.example.com",
    "login.ph.ext": "1001",
    "login.err.domain": "Domain is required.",
    "login.err.ext": "Extension is required.",
    "login.err.pass": "Password is required.",
    "login.err.failed": "Registration failed. Check credentials and try again.",
    "login.err.network": "No connection. The phone connects by itself as soon as there is one.",
    "login.footer": "Provisioned via portal?",
    "login.footer.link": "Get your SIP link",
    "status.offline": "Offline",
    "status.registered": "Online",
    "status.connecting": "Linking",
    "status.failed": "Failed",
    "dialpad.ph": "Enter number",
    "dialpad.call": "Call",
    "dialpad.badaddr": "Bad address",
    "dialpad.callfailed": "Call failed",
    "dialpad.voicemail": "Voicemail",
    "nav.dialpad": "Keypad",
    "nav.history": "History",
    "nav.settings": "Settings",
    "nav.contacts": "Contacts",
    "call.title": "Active Call",
    "call.connecting": "Connecting",
    "call.connected": "Connected",
    "call.ringing": "Ringing…",
    "call.calling": "Calling…",
    "call.incoming": "Incoming",
    "call.mute": "Mute",
    "call.unmute": "Unmute",
    "call.hold": "Hold",
    "call.resume": "Resume",
    "call.keypad": "Keypad",
    "call.forward": "Forward",
    "call.forwardto": "Forward to",
    "call.forwardph": "Number or extension",
    "call.forwarding": "Forwarding…",
    "call.forwardfail": "Forward failed",
    "incoming.label": "Incoming call",
    "incoming.unknown": "Unknown",
    "incoming.decline": "Decline",
    "incoming.accept": "Accept",
    "history.title": "Call History",
    "history.loading": "Loading…",
    "history.empty": "No call history yet.",
    "history.error": "Could not load history.",
    "history.incoming": "Incoming",
    "history.outgoing": "Outgoing",
    "time.now": "Just now",
    "time.yesterday": "Yesterday",
    "time.m": "{n}m ago",
    "time.h": "{n}h ago",
    "settings.title": "Settings",
    "settings.audio": "Audio",
    "settings.mic": "Microphone",
    "settings.speaker": "Speaker",
    "settings.loading": "Loading…",
    "settings.nomic": "No microphones found",
    "settings.nospk": "No speakers found",
    "settings.loadfail": "Failed to load devices",
    "settings.notif": "Notifications",
    "settings.ringtone": "Ringtone",
    "settings.lang": "Language",
    "settings.account": "Account",
    "settings.signout": "Sign Out",
    "settings.signingout": "Signing out…",
    "settings.updates": "Updates",
    "settings.checkupdate": "Check for updates",
    "settings.checking": "Checking…",
    "settings.uptodate": "You are on the latest version",
    "settings.updateavail": "Update available",
    "settings.install": "Download & install",
    "settings.installing": "Downloading…",
    "settings.checkfail": "Check failed",
    "settings.tone": "Tone",
    "settings.window": "Window",
    "settings.ontop": "Always on top",
    "common.cancel": "Cancel",
    "common.save": "Save",
    "common.delete": "Delete",
    "contacts.title": "Contacts",
    "contacts.add": "Add contact",
    "contacts.name": "Name",
    "contacts.number": "Number or extension",
    "contacts.empty": "No contacts yet.",
    "contacts.namereq": "Name is required.",
    "contacts.numreq": "Number is required.",
    "contacts.import": "Import CSV",
    "contacts.syncwin": "Sync Windows contacts",
    "mini.button": "Mini",
    "mini.expand": "Expand",
  },
  es: {
    "app.tagline": "ENLACE SIP SEGURO",
    "login.lang": "Idioma",
    "login.domain": "Dominio",
    "login.ext": "Extensión",
    "login.pass": "Contraseña",
    "login.connect": "Conectar",
    "login.connecting": "Conectando…",
    "login.ph.domain": "centralita.ejemplo.com",
    "login.ph.ext": "1001",
    "login.err.domain": "El dominio es obligatorio.",
    "login.err.ext": "La extensión es obligatoria.",
    "login.err.pass": "La contraseña es obligatoria.",
    "login.err.failed": "Registro fallido. Revisa las credenciales e inténtalo de nuevo.",
    "login.err.network": "Sin conexión. El teléfono se conecta solo en cuanto la haya.",
    "login.footer": "¿Aprovisionado desde el portal?",
    "login.footer.link": "Obtén tu enlace SIP",
    "status.offline": "Desconectado",
    "status.registered": "En línea",
    "status.connecting": "Conectando",
    "status.failed": "Fallido",
    "dialpad.ph": "Introduce un número",
    "dialpad.call": "Llamar",
    "dialpad.badaddr": "Dirección no válida",
    "dialpad.callfailed": "Llamada fallida",
    "dialpad.voicemail": "Buzón de voz",
    "nav.dialpad": "Teclado",
    "nav.history": "Historial",
    "nav.settings": "Ajustes",
    "nav.contacts": "Contactos",
    "call.title": "Llamada activa",
    "call.connecting": "Conectando",
    "call.connected": "Conectado",
    "call.ringing": "Sonando…",
    "call.calling": "Llamando…",
    "call.incoming": "Entrante",
    "call.mute": "Silenciar",
    "call.unmute": "Activar sonido",
    "call.hold": "Retener",
    "call.resume": "Reanudar",
    "call.keypad": "Teclado",
    "call.forward": "Desviar",
    "call.forwardto": "Desviar a",
    "call.forwardph": "Número o extensión",
    "call.forwarding": "Desviando…",
    "call.forwardfail": "Desvío fallido",
    "incoming.label": "Llamada entrante",
    "incoming.unknown": "Desconocido",
    "incoming.decline": "Rechazar",
    "incoming.accept": "Aceptar",
    "history.title": "Historial de llamadas",
    "history.loading": "Cargando…",
    "history.empty": "Aún no hay historial de llamadas.",
    "history.error": "No se pudo cargar el historial.",
    "history.incoming": "Entrante",
    "history.outgoing": "Saliente",
    "time.now": "Ahora mismo",
    "time.yesterday": "Ayer",
    "time.m": "hace {n}m",
    "time.h": "hace {n}h",
    "settings.title": "Ajustes",
    "settings.audio": "Audio",
    "settings.mic": "Micrófono",
    "settings.speaker": "Altavoz",
    "settings.loading": "Cargando…",
    "settings.nomic": "No se encontraron micrófonos",
    "settings.nospk": "No se encontraron altavoces",
    "settings.loadfail": "No se pudieron cargar los dispositivos",
    "settings.notif": "Notificaciones",
    "settings.ringtone": "Tono de llamada",
    "settings.lang": "Idioma",
    "settings.account": "Cuenta",
    "settings.signout": "Cerrar sesión",
    "settings.signingout": "Cerrando sesión…",
    "settings.updates": "Actualizaciones",
    "settings.checkupdate": "Buscar actualizaciones",
    "settings.checking": "Comprobando…",
    "settings.uptodate": "Tienes la última versión",
    "settings.updateavail": "Actualización disponible",
    "settings.install": "Descargar e instalar",
    "settings.installing": "Descargando…",
    "settings.checkfail": "Comprobación fallida",
    "settings.tone": "Tono",
    "settings.window": "Ventana",
    "settings.ontop": "Siempre visible",
    "common.cancel": "Cancelar",
    "common.save": "Guardar",
    "common.delete": "Eliminar",
    "contacts.title": "Contactos",
    "contacts.add": "Añadir contacto",
    "contacts.name": "Nombre",
    "contacts.number": "Número o extensión",
    "contacts.empty": "Aún no hay contactos.",
    "contacts.namereq": "El nombre es obligatorio.",
    "contacts.numreq": "El número es obligatorio.",
    "contacts.import": "Importar CSV",
    "contacts.syncwin": "Sincronizar contactos de Windows",
    "mini.button": "Mini",
    "mini.expand": "Ampliar",
  },
  ar: {
    "app.tagline": "اتصال SIP آمن",
    "login.lang": "اللغة",
    "login.domain": "النطاق",
    "login.ext": "التحويلة",
    "login.pass": "كلمة المرور",
    "login.connect": "اتصال",
    "login.connecting": "جارٍ الاتصال…",
    "login.ph.domain": "pbx.example.com",
    "login.ph.ext": "1001",
    "login.err.domain": "النطاق مطلوب.",
    "login.err.ext": "التحويلة مطلوبة.",
    "login.err.pass": "كلمة المرور مطلوبة.",
    "login.err.failed": "فشل التسجيل. تحقق من البيانات وحاول مرة أخرى.",
    "login.err.network": "لا يوجد اتصال. سيتصل الهاتف تلقائيًا فور توفره.",
    "login.footer": "هل تم التزويد عبر البوابة؟",
    "login.footer.link": "احصل على رابط SIP",
    "status.offline": "غير متصل",
    "status.registered": "متصل",
    "status.connecting": "يتم الربط",
    "status.failed": "فشل",
    "dialpad.ph": "أدخل الرقم",
    "dialpad.call": "اتصال",
    "dialpad.badaddr": "عنوان غير صالح",
    "dialpad.callfailed": "فشلت المكالمة",
    "dialpad.voicemail": "البريد الصوتي",
    "nav.dialpad": "لوحة المفاتيح",
    "nav.history": "السجل",
    "nav.settings": "الإعدادات",
    "nav.contacts": "جهات الاتصال",
    "call.title": "مكالمة جارية",
    "call.connecting": "جارٍ الربط",
    "call.connected": "متصل",
    "call.ringing": "يرن…",
    "call.calling": "جارٍ الاتصال…",
    "call.incoming": "واردة",
    "call.mute": "كتم",
    "call.unmute": "إلغاء الكتم",
    "call.hold": "تعليق",
    "call.resume": "استئناف",
    "call.keypad": "لوحة المفاتيح",
    "call.forward": "تحويل",
    "call.forwardto": "تحويل إلى",
    "call.forwardph": "رقم أو تحويلة",
    "call.forwarding": "جارٍ التحويل…",
    "call.forwardfail": "فشل التحويل",
    "incoming.label": "مكالمة واردة",
    "incoming.unknown": "مجهول",
    "incoming.decline": "رفض",
    "incoming.accept": "قبول",
    "history.title": "سجل المكالمات",
    "history.loading": "جارٍ التحميل…",
    "history.empty": "لا يوجد سجل مكالمات بعد.",
    "history.error": "تعذر تحميل السجل.",
    "history.incoming": "واردة",
    "history.outgoing": "صادرة",
    "time.now": "الآن",
    "time.yesterday": "أمس",
    "time.m": "قبل {n} د",
    "time.h": "قبل {n} س",
    "settings.title": "الإعدادات",
    "settings.audio": "الصوت",
    "settings.mic": "الميكروفون",
    "settings.speaker": "مكبر الصوت",
    "settings.loading": "جارٍ التحميل…",
    "settings.nomic": "لم يتم العثور على ميكروفونات",
    "settings.nospk": "لم يتم العثور على مكبرات صوت",
    "settings.loadfail": "فشل تحميل الأجهزة",
    "settings.notif": "الإشعارات",
    "settings.ringtone": "نغمة الرنين",
    "settings.lang": "اللغة",
    "settings.account": "الحساب",
    "settings.signout": "تسجيل الخروج",
    "settings.signingout": "جارٍ تسجيل الخروج…",
    "settings.updates": "التحديثات",
    "settings.checkupdate": "التحقق من التحديثات",
    "settings.checking": "جارٍ التحقق…",
    "settings.uptodate": "لديك أحدث إصدار",
    "settings.updateavail": "يتوفر تحديث",
    "settings.install": "تنزيل وتثبيت",
    "settings.installing": "جارٍ التنزيل…",
    "settings.checkfail": "فشل التحقق",
    "settings.tone": "النغمة",
    "settings.window": "النافذة",
    "settings.ontop": "دائمًا في المقدمة",
    "common.cancel": "إلغاء",
    "common.save": "حفظ",
    "common.delete": "حذف",
    "contacts.title": "جهات الاتصال",
    "contacts.add": "إضافة جهة اتصال",
    "contacts.name": "الاسم",
    "contacts.number": "رقم أو تحويلة",
    "contacts.empty": "لا توجد جهات اتصال بعد.",
    "contacts.namereq": "الاسم مطلوب.",
    "contacts.numreq": "الرقم مطلوب.",
    "contacts.import": "استيراد CSV",
    "contacts.syncwin": "مزامنة جهات اتصال ويندوز",
    "mini.button": "مصغّر",
    "mini.expand": "توسيع",
  },
};

const LANG_KEY = 'vn_lang';
const CODES = Object.keys(VN_DICT);
const root = document.documentElement;
let _vnLang = 'en';

window.VN_LANGS = [
  { code: 'en', label: 'EN', name: 'English' },
  { code: 'es', label: 'ES', name: 'Español' },
  { code: 'ar', label: 'AR', name: 'العربية' },
];

// The current language's text for `key`, else the English one, else the key itself. Each
// property of `vars` fills the first "{name}" of the text with its value as text.
function vnT(key, vars) {
  const table = VN_DICT[_vnLang];
  let text = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(VN_DICT.en, key) ? VN_DICT.en[key] : key;
  if (vars && typeof text === 'string') {
    for (const name of Object.keys(vars)) {
      const value = String(vars[name]);
      text = text.replace(`{${name}}`, () => value);
    }
  }
  return text;
}

// Re-labels the descendants of `scope` (the whole document by default) that carry a key.
function vnApplyI18n(scope) {
  const within = scope ?? document;
  try {
    for (const el of within.querySelectorAll('[data-i18n]')) el.textContent = vnT(el.getAttribute('data-i18n'));
    for (const el of within.querySelectorAll('[data-i18n-ph]')) el.setAttribute('placeholder', vnT(el.getAttribute('data-i18n-ph')));
    for (const el of within.querySelectorAll('[data-i18n-title]')) el.setAttribute('title', vnT(el.getAttribute('data-i18n-title')));
  } catch (err) {
    console.warn('[i18n] apply failed:', err);
  }
}

function mirrorOnRoot(lang) {
  root.setAttribute('lang', lang);
  root.setAttribute('dir', lang === 'ar' ? 'rtl' : 'ltr');
  root.classList.toggle('rtl', lang === 'ar');
}

function vnSetLang(lang) {
  if (!CODES.includes(lang)) return;
  _vnLang = lang;
  try { localStorage.setItem(LANG_KEY, lang); } catch { /* the change still holds for this page */ }
  mirrorOnRoot(lang);
  vnApplyI18n();
  document.dispatchEvent(new CustomEvent('vn:lang', { detail: { lang } }));
}

const vnGetLang = () => _vnLang;

// The stored choice, else the web view's preferred language, else English.
function _vnResolveInitialLang() {
  let stored = null;
  try { stored = localStorage.getItem(LANG_KEY); } catch { /* unreadable counts as none */ }
  if (CODES.includes(stored)) return stored;
  const preferred = (navigator.language || 'en').slice(0, 2).toLowerCase();
  return CODES.includes(preferred) ? preferred : 'en';
}

Object.assign(window, { vnT, vnApplyI18n, vnSetLang, vnGetLang });

_vnLang = _vnResolveInitialLang();
mirrorOnRoot(_vnLang);
// The screens build their markup in English after this script; label it once they all have.
document.addEventListener('DOMContentLoaded', () => vnApplyI18n());
