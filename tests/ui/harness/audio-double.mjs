// A Web Audio double for tone tests: records every oscillator (type, frequency, start and stop
// times), every gain node (its value, automation and disconnection) and the resume calls. Its
// clock is the page's performance clock, so it follows the test-controlled page clock. `live()`
// counts what still sounds or reaches the output: started oscillators not yet stopped, gain nodes
// still connected to it.
// Runs inside the browser; install with h.open({ init: [{ fn: installAudioDouble, arg }] }).
// arg: { state: 'running' | 'suspended', prefixedOnly: bool, failing: bool }.
export function installAudioDouble(arg = {}) {
  const log = { contexts: 0, resumes: 0, oscs: [], gains: [] };
  const now = () => performance.now() / 1000;

  class Param {
    constructor(v) { this.v = v; this.events = []; }
    get value() { return this.v; }
    set value(v) { this.v = v; this.events.push(['value', v]); }
    setValueAtTime(v, t) { this.events.push(['set', v, t]); return this; }
    linearRampToValueAtTime(v, t) { this.events.push(['ramp', v, t]); return this; }
  }

  class FakeAudioContext {
    constructor() {
      if (arg.failing) throw new Error('no audio device');
      log.contexts += 1;
      this.state = arg.state ?? 'running';
      this.destination = { id: 'destination' };
    }
    get currentTime() { return now(); }
    resume() {
      log.resumes += 1;
      this.state = 'running';
      return Promise.resolve();
    }
    createGain() {
      const g = { id: `g${log.gains.length}`, gain: new Param(1), to: null, disconnectedAt: null };
      g.connect = (dest) => { g.to = dest.id; return dest; };
      g.disconnect = () => { g.disconnectedAt ??= now(); };
      log.gains.push(g);
      return g;
    }
    createOscillator() {
      const o = { id: `o${log.oscs.length}`, type: 'unset', frequency: new Param(0), to: null, startAt: null, stopAt: null };
      o.connect = (dest) => { o.to = dest.id; return dest; };
      o.start = (t) => { o.startAt = t ?? now(); };
      o.stop = (t) => {
        if (o.startAt === null) throw new Error('InvalidStateError: stop before start');
        o.stopAt = Math.min(o.stopAt ?? Infinity, t ?? now());
      };
      log.oscs.push(o);
      return o;
    }
  }

  if (arg.prefixedOnly) {
    window.AudioContext = undefined;
    window.webkitAudioContext = FakeAudioContext;
  } else {
    window.AudioContext = FakeAudioContext;
  }

  // Plain data for the test: times in milliseconds, rounded to 0.1 ms.
  const ms = (t) => (t === null || t === undefined ? null : Math.round(t * 10000) / 10);
  window.__audio = {
    now: () => ms(now()),
    snapshot: () => ({
      contexts: log.contexts,
      resumes: log.resumes,
      gains: log.gains.map((g) => ({
        id: g.id, to: g.to, value: g.gain.v, disconnectedAt: ms(g.disconnectedAt),
        events: g.gain.events.map(([kind, v, t]) => (t === undefined ? [kind, v] : [kind, v, ms(t)])),
      })),
      oscs: log.oscs.map((o) => ({
        id: o.id, type: o.type, hz: o.frequency.v, to: o.to, startAt: ms(o.startAt), stopAt: ms(o.stopAt),
      })),
    }),
    live: () => ({
      contexts: log.contexts,
      oscs: log.oscs.filter((o) => o.startAt !== null && !(o.stopAt <= now())).length,
      gains: log.gains.filter((g) => g.to === 'destination' && g.disconnectedAt === null).length,
    }),
  };
}
