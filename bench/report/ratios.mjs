// The ratios the report draws from figures of one run, and the goals they are held against. A ratio
// whose figures are missing is still listed, as not measured, so a goal never silently drops out.

// Where the WebAssembly drivers name a benchmark differently from the native one.
const NATIVE_NAME = {
  'preparePhoto/jpeg12mp': 'BM_PreparePhotoJpeg12mp',
  'preparePhoto/png4mp': 'BM_PreparePhotoPng4mp',
  'receive10000/in-order': 'receive10000/shuffled:0',
  'receive10000/shuffled': 'receive10000/shuffled:1',
};
export const nativeNameOf = (name) => NATIVE_NAME[name] ?? name;

const FRAME_OPERATION = /^(sealV2|openV2|checkPrekeyBundle|currentPrekeyRotation)(\/|$)/;
const SEAL_V2 = /^sealV2\//;
const HISTORY = /^(history|longChat)\/(.+)\/(\d+)$/;
const MEMORY_COUNTER = /(^rss|_mib$|_bytes$)/i;
// What a frame of one ordinary text message costs to open when its prekey's keys are already at
// hand, as they are for every message of a poll after the first; the intake is held against it.
export const FRAME_OPEN = 'openV2KnownPrekey/256';
export const INTAKE_BATCH = 1000;

export const LIMITS = {
  historyReceive: 2.0,
  unlockMs: 1500,
  intakeShare: 0.7,
  wasmSealOverPrimitives: 1.1,
  chromiumOverNative: 2.0,
  moduleRawBytes: 2.5e6,
  moduleBrotliBytes: 800e3,
  coldStartMs: 250,
  listScrollDropped: 0,
};
const LIST_SCROLL_DROPPED = /^history\/listScrollDropped\/(\d+)$/;
const LIST_CONTACTS = '2 000';

const time = (source, name) => source?.figures.get(name)?.us;
const amount = (figure) => figure?.us ?? figure?.value;

// {value, goal: {max|min}, met}: met is null when the value is missing or has no goal.
function judged(value, goal) {
  const known = Number.isFinite(value);
  let met = null;
  if (known && goal) met = goal.max !== undefined ? value <= goal.max : value >= goal.min;
  return { value: known ? value : null, goal: goal ?? null, met };
}

const primitivesNameOf = (name) => {
  const slash = name.indexOf('/');
  return slash < 0 ? `${name}Primitives` : `${name.slice(0, slash)}Primitives${name.slice(slash)}`;
};

// Each operation beside the summed primitives it is made of, both from the same source.
export function primitiveRatios(source, label, goalFor = () => undefined) {
  const rows = [];
  for (const [name, figure] of source.figures) {
    if (name.includes('Primitives')) continue;
    const parts = source.figures.get(primitivesNameOf(name));
    if (!parts) continue;
    rows.push({ label, name, of: figure.us, parts: parts.us, ...judged(figure.us / parts.us, goalFor(name)) });
  }
  return rows;
}

// Each WebAssembly figure over the native one of the same operation.
export function webRatios(web, native, label, goalFor = () => undefined) {
  const rows = [];
  for (const [name, figure] of web.figures) {
    const here = time(native, nativeNameOf(name));
    if (here === undefined || figure.us === undefined) continue;
    rows.push({ label, name, web: figure.us, native: here, ...judged(figure.us / here, goalFor(name)) });
  }
  return rows;
}

// history/<what>/<messages>: every size of a figure over the same at the smallest size measured.
export function historyRatios(source, label, goalFor = () => undefined) {
  const series = new Map();
  for (const [name, figure] of source.figures) {
    const match = HISTORY.exec(name);
    if (!match || amount(figure) === undefined) continue;
    const key = `${match[1]}/${match[2]}`;
    if (!series.has(key)) series.set(key, []);
    series.get(key).push({ size: Number(match[3]), figure });
  }
  const rows = [];
  for (const [what, points] of series) {
    points.sort((a, b) => a.size - b.size);
    const [small] = points;
    // A benchmark that reports memory as a counter is compared by it: its time is only the set-up's.
    const memory = Object.keys(small.figure.counters ?? {}).filter((k) => MEMORY_COUNTER.test(k)
      && points.every((p) => Number.isFinite(p.figure.counters?.[k])));
    for (const key of memory) {
      for (const large of points.slice(1)) {
        const [from, to] = [small.figure.counters[key], large.figure.counters[key]];
        rows.push({ label, name: `${what} (${key})`, small: small.size, large: large.size, unit: key, from, to, ...judged(to / from) });
      }
    }
    if (memory.length > 0) continue;
    // A count that is nothing at the smallest size (dropped frames) has no ratio to draw.
    if (amount(small.figure) === 0) continue;
    for (const large of points.slice(1)) {
      rows.push({
        label, name: what, small: small.size, large: large.size, unit: large.figure.unit ?? 'us',
        from: amount(small.figure), to: amount(large.figure),
        ...judged(amount(large.figure) / amount(small.figure), goalFor(what, small.size, large.size)),
      });
    }
  }
  return rows;
}

// Messages a second at `us` per `count` messages.
const perSecond = (count, us) => (Number.isFinite(us) && us > 0 ? (count * 1e6) / us : null);

// The kernel's intake of one poll's 1 000 messages as a share of the rate the frame open alone allows,
// the open timed where the intake was (`opens`); both rates in messages a second beside it.
export function intakeShares(source, opens, label) {
  const open = time(opens, FRAME_OPEN);
  const rows = [];
  for (const [name, figure] of source.figures) {
    const match = /^history\/receive1000\/(\d+)$/.exec(name);
    if (!match || figure.us === undefined) continue;
    rows.push({ label, size: Number(match[1]), batch: figure.us, open,
      rate: perSecond(INTAKE_BATCH, figure.us), openRate: perSecond(1, open),
      ...judged((INTAKE_BATCH * open) / figure.us, { min: LIMITS.intakeShare }) });
  }
  return rows.sort((a, b) => a.size - b.size);
}

// The identity stack's steps, each native figure beside its WebAssembly one: the module's steps
// from the node driver, the executor's round trip from its web workers under node.
const IDENTITY_STEP = /^(mldsa65|deviceList|hpke|executorRoundTrip)/;
export function identityRows(inputs) {
  const names = new Set([inputs.native, inputs.wasmNode, inputs.executorNode]
    .flatMap((source) => [...source.figures.keys()]).filter((name) => IDENTITY_STEP.test(name)));
  return [...names].map((name) => {
    const native = time(inputs.native, name);
    const web = time(inputs.wasmNode, name) ?? time(inputs.executorNode, name);
    const both = native !== undefined && web !== undefined;
    return { name, native: native ?? null, web: web ?? null, ...judged(both ? web / native : NaN) };
  });
}

const historyReceiveGoal = (what, small, large) =>
  (what === 'history/receiveOne' && small === 1000 && large === 100000 ? { max: LIMITS.historyReceive } : undefined);

export function allRatios(inputs) {
  const wasmSeal = (name) => (SEAL_V2.test(name) ? { max: LIMITS.wasmSealOverPrimitives } : undefined);
  const chromiumFrame = (name) => (FRAME_OPERATION.test(name) ? { max: LIMITS.chromiumOverNative } : undefined);
  return {
    primitives: [
      ...primitiveRatios(inputs.native, 'native'),
      ...primitiveRatios(inputs.wasmNode, 'node', wasmSeal),
      ...primitiveRatios(inputs.chromium, 'Chromium', wasmSeal),
    ],
    web: [
      ...webRatios(inputs.wasmNode, inputs.native, 'node'),
      ...webRatios(inputs.chromium, inputs.native, 'Chromium', chromiumFrame),
    ],
    history: [
      ...historyRatios(inputs.native, 'native', historyReceiveGoal),
      ...historyRatios(inputs.historyWeb, 'Chromium', historyReceiveGoal),
      ...historyRatios(inputs.intakeWeb, 'Chromium'),
      ...historyRatios(inputs.chatScale, 'Chromium'),
    ],
    intake: [...intakeShares(inputs.native, inputs.native, 'native'), ...intakeShares(inputs.intakeWeb, inputs.chromium, 'Chromium')],
    identity: identityRows(inputs),
  };
}

const pick = (rows, test) => rows.filter(test);

// One line per goal and figure it applies to. `expected` names where the goal is measured (native,
// node, Chromium): a place with no figure still gets a line, as not measured.
export function goals(inputs, ratios) {
  const lines = [];
  const add = (goal, target, rows, expected) => {
    for (const row of rows) lines.push({ goal, target, what: row.what, value: row.value, met: row.met });
    for (const label of expected) {
      if (!rows.some((r) => r.label === label)) lines.push({ goal, target, what: label, value: null, met: null });
    }
  };
  const absolute = (label, what, value, met) => ({ label, what: `${label}, ${what}`, value, met });

  add('per-message receive at 100 000 stored vs 1 000', `≤ ${LIMITS.historyReceive}×`,
    pick(ratios.history, (r) => r.name === 'history/receiveOne' && r.small === 1000 && r.large === 100000)
      .map((r) => ({ ...r, what: `${r.label}, ratio` })), ['native', 'Chromium']);
  const unlock = inputs.historyWeb.figures.get('history/openToChatList/100000')?.us;
  add('unlock of a 100 000-message profile to the painted chat list', `< ${LIMITS.unlockMs} ms`,
    unlock !== undefined ? [absolute('Chromium', 'ms', unlock / 1000, unlock / 1000 < LIMITS.unlockMs)] : [], ['Chromium']);
  add(`intake of ${INTAKE_BATCH} messages in one poll vs the frame open's rate (${FRAME_OPEN})`, `≥ ${LIMITS.intakeShare * 100} %`,
    ratios.intake.map((r) => ({ ...r, what: `${r.label}, ${r.size} stored, share` })), ['native', 'Chromium']);
  add('v2 seal in WebAssembly vs its primitives', `≤ ${LIMITS.wasmSealOverPrimitives}×`,
    pick(ratios.primitives, (r) => r.label !== 'native' && SEAL_V2.test(r.name)).map((r) => ({ ...r, what: `${r.label}, ${r.name}` })),
    ['node', 'Chromium']);
  add('frame operations in Chromium vs native', `≤ ${LIMITS.chromiumOverNative}×`,
    pick(ratios.web, (r) => r.label === 'Chromium' && FRAME_OPERATION.test(r.name)).map((r) => ({ ...r, what: r.name })),
    ['Chromium']);
  const module = (m) => ({ ...m, label: 'module' });
  add('kernel module raw', `≤ ${LIMITS.moduleRawBytes / 1e6} MB`,
    inputs.module.map(module).map((m) => ({ ...m, what: `${m.file}, MB`, value: m.raw / 1e6, met: m.raw <= LIMITS.moduleRawBytes })),
    ['module']);
  add('kernel module brotli', `≤ ${LIMITS.moduleBrotliBytes / 1e3} kB`,
    inputs.module.map(module).map((m) => ({ ...m, what: `${m.file}, kB`, value: m.brotli / 1e3, met: m.brotli <= LIMITS.moduleBrotliBytes })),
    ['module']);
  const scrolls = [...inputs.historyWeb.figures].map(([name, figure]) => [LIST_SCROLL_DROPPED.exec(name), figure])
    .filter(([match, figure]) => match && Number.isFinite(figure.value))
    .map(([match, figure]) => absolute('Chromium', `${match[1]} stored, dropped frames`, figure.value, figure.value <= LIMITS.listScrollDropped));
  add(`scrolling the ${LIST_CONTACTS} contacts' chat list from top to bottom`, `= ${LIMITS.listScrollDropped} dropped frames`, scrolls, ['Chromium']);
  const cold = inputs.chromium.figures.get('coldStart')?.us;
  add('cold start to the first answered call', `< ${LIMITS.coldStartMs} ms`,
    cold !== undefined ? [absolute('Chromium', 'ms', cold / 1000, cold / 1000 < LIMITS.coldStartMs)] : [], ['Chromium']);
  return lines;
}
