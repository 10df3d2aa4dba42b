// A Web Audio double for tone tests: records every oscillator (type, frequency, start and stop
// times), every gain node (its value, automation, connections and disconnections) and the resume
// and suspend calls, with the page time of each and how many voices reached the output then. Its clock is the page's performance clock, so it follows the test-controlled page clock.
// `sounds` lists what was heard: each spell in which a started oscillator reached the output
// through its gain node, with the frequency it has when the spell's gain shape begins on the
// audio clock (a tone may be scheduled a little after its voice joins the output) and that shape.
// `live()` counts what still sounds: oscillators that reach the output now, and gain nodes still
// connected to it; and how many oscillators were ever made.
// Runs inside the browser; install with h.open({ init: [{ fn: installAudioDouble, arg }] }).
// arg: { state: 'running' | 'suspended', prefixedOnly: bool, failing: bool,
//        resumeMs: a resume's promise settles that long after the call (page clock), the context
//        running from then; null: it never settles,
//        clockStands: the context's clock stands while it is not running, as a real one's does
//        (else it is the page's clock throughout) }.
// Each sound also has `audioStart`/`audioEnd`: the context's clock when its voice reached and left
// the output.
// A gain connected to the output while the context is not running is counted in `deaf`.
export function installAudioDouble(arg = {}) {
  const log = { contexts: 0, resumes: 0, suspends: 0, calls: [], deaf: 0, oscs: [], gains: [] };
  const now = () => performance.now() / 1000;

  class Param {
    constructor(v) { this.v = v; this.events = []; }
    get value() { return this.v; }
    set value(v) { this.v = v; this.events.push(['value', v]); }
    setValueAtTime(v, t) { this.events.push(['set', v, t]); return this; }
    linearRampToValueAtTime(v, t) { this.events.push(['ramp', v, t]); return this; }
    cancelScheduledValues(t) { this.events.push(['cancel', null, t]); return this; }
    // The value set last at or before t (a frequency is only ever set, never ramped).
    at(t) {
      let v = this.v;
      for (const [kind, value, when] of this.events) {
        if (kind === 'value' || (kind === 'set' && when <= t)) v = value;
      }
      return v;
    }
  }

  class FakeAudioContext {
    constructor() {
      if (arg.failing) throw new Error('no audio device');
      log.contexts += 1;
      this.clock = { at: now(), since: now() };  // the clock's reading `at` at page time `since`
      this.state = arg.state ?? 'running';
      this.destination = { id: 'destination' };
      log.context = this;
    }
    get currentTime() {
      if (!arg.clockStands) return now();
      return this.clock.at + (this.state === 'running' ? now() - this.clock.since : 0);
    }
    set state(value) {
      this.clock = { at: this.currentTime, since: now() };
      this._state = value;
    }
    get state() { return this._state; }
    resume() {
      log.resumes += 1;
      log.calls.push(['resume', now()]);
      if (arg.resumeMs === null) return new Promise(() => {});
      if (!arg.resumeMs) {
        this.state = 'running';
        return Promise.resolve();
      }
      return new Promise((resolve) => setTimeout(() => { this.state = 'running'; resolve(); }, arg.resumeMs));
    }
    suspend() {
      log.suspends += 1;
      log.calls.push(['suspend', now(), log.gains.filter((g) => g.to === 'destination').length]);
      this.state = 'suspended';
      return Promise.resolve();
    }
    createGain() {
      // spells: [{ from, to, first }]: each connection to the output, from the gain's events
      // after the last cancel before it.
      const ctx = this;
      const g = { id: `g${log.gains.length}`, gain: new Param(1), to: null, spells: [] };
      g.connect = (dest) => {
        g.to = dest.id;
        if (dest.id === 'destination') {
          if (ctx.state !== 'running') log.deaf += 1;
          const events = g.gain.events;
          let first = events.length;
          while (first > 0 && events[first - 1][0] !== 'cancel') first -= 1;
          g.spells.push({ from: now(), to: null, first, audioFrom: ctx.currentTime, audioTo: null });
        }
        return dest;
      };
      g.disconnect = () => {
        const open = g.spells.at(-1);
        if (open && open.to === null) {
          open.to = now();
          open.audioTo = ctx.currentTime;
        }
        g.to = null;
      };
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
  const ms = (t) => (t === null || t === undefined || t === Infinity ? null : Math.round(t * 10000) / 10);
  const shape = (events) => events.filter(([kind]) => kind !== 'value')
    .map(([kind, v, t]) => [kind, v, ms(t)]);
  // The spells of one gain node, one per oscillator into it, in the order they began.
  const spellsOf = (g) => g.spells.flatMap((spell) => {
    const cancel = g.gain.events.findIndex((e, i) => i >= spell.first && e[0] === 'cancel');
    const events = g.gain.events.slice(spell.first, cancel < 0 ? undefined : cancel);
    return log.oscs.filter((o) => o.to === g.id && o.startAt !== null && o.startAt <= (spell.to ?? Infinity))
      .map((o) => {
        const from = Math.max(spell.from, o.startAt);
        const begins = events.find(([kind]) => kind === 'set')?.[2] ?? spell.audioFrom;
        return {
          hz: o.frequency.at(begins), type: o.type, gain: g.id, startAt: ms(from),
          endAt: ms(Math.min(spell.to ?? Infinity, o.stopAt ?? Infinity)), shape: shape(events),
          audioStart: ms(spell.audioFrom), audioEnd: ms(spell.audioTo),
        };
      });
  });
  const reaching = (o) => o.startAt !== null && !(o.stopAt <= now())
    && log.gains.some((g) => g.id === o.to && g.to === 'destination');
  window.__audio = {
    now: () => ms(now()),
    snapshot: () => ({
      contexts: log.contexts,
      resumes: log.resumes,
      suspends: log.suspends,
      // [kind, page ms, voices on the output (suspend only)]
      calls: log.calls.map(([kind, t, ...rest]) => [kind, ms(t), ...rest]),
      deaf: log.deaf,
      state: log.context?.state ?? null,
      sounds: log.gains.flatMap(spellsOf).sort((a, b) => a.startAt - b.startAt),
    }),
    live: () => ({
      contexts: log.contexts,
      oscs: log.oscs.filter(reaching).length,
      gains: log.gains.filter((g) => g.to === 'destination').length,
      made: log.oscs.length,
    }),
  };
}
