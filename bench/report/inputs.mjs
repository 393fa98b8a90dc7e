// Reads what each benchmark left in out/bench/ into one shape: per source, a map from a benchmark's
// name to its figure. A file that is missing or unreadable gives an empty source and a note, so the
// report still comes out and shows those figures as not measured.
import { readFileSync, readdirSync } from 'node:fs';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { join } from 'node:path';

const US_PER = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };

// Google Benchmark adds the run's settings to a name ("…/iterations:1", "…/real_time"); the report
// knows a benchmark by the name its source gives it.
const SETTING_SUFFIX = /\/(iterations|repeats|threads|min_time|min_warmup_time):[^/]+|\/(real_time|manual_time|process_time)/g;
export const plainName = (name) => name.replace(SETTING_SUFFIX, '');

// The fields Google Benchmark writes for every run; any other number beside them is a counter.
const RUN_FIELDS = new Set(['name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type', 'repetitions',
  'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time', 'time_unit', 'aggregate_name', 'aggregate_unit',
  'error_occurred', 'error_message', 'label', 'big_o', 'rms', 'complexity_n']);

// Google Benchmark's JSON (--benchmark_out_format=json): time per iteration in µs and the counters.
// With repetitions, the median aggregate stands for the benchmark.
export function fromGoogleBenchmark(json) {
  const figures = new Map();
  const medians = new Set();
  for (const run of json.benchmarks ?? []) {
    const aggregate = run.run_type === 'aggregate';
    if (aggregate && run.aggregate_name !== 'median') continue;
    const name = plainName(run.run_name ?? run.name);
    if (!aggregate && medians.has(name)) continue;
    if (aggregate) medians.add(name);
    if (run.error_occurred) {
      figures.set(name, { error: run.error_message ?? 'failed' });
      continue;
    }
    const counters = {};
    for (const [key, value] of Object.entries(run)) {
      if (!RUN_FIELDS.has(key) && typeof value === 'number') counters[key] = value;
    }
    figures.set(name, { us: run.real_time * (US_PER[run.time_unit] ?? NaN), counters });
  }
  return { figures, context: json.context ?? null };
}

// The node and Chromium scripts' JSON: {benchmarks: [{name, value, unit}]}, unit a time unit or
// "MiB"/"bytes" for sizes. Times become µs; other figures keep their unit.
export function fromFigureList(json) {
  const figures = new Map();
  for (const { name, value, unit, error } of json.benchmarks ?? []) {
    if (error) figures.set(name, { error });
    else if (unit in US_PER) figures.set(name, { us: value * US_PER[unit], counters: {} });
    else figures.set(name, { value, unit, counters: {} });
  }
  return { figures, context: json.context ?? null };
}

// A module's size as shipped: raw, gzip at its highest level and brotli at its highest quality.
export function moduleSizes(dir) {
  let names;
  try {
    names = readdirSync(dir).filter((n) => n.endsWith('.wasm')).sort();
  } catch {
    return [];
  }
  return names.map((file) => {
    const bytes = readFileSync(join(dir, file));
    const brotli = brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    return { file, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, brotli: brotli.length };
  });
}

// Every input the report knows, by its file in the benchmark folder.
export const SOURCES = [
  { key: 'native', file: 'native.json', read: fromGoogleBenchmark, title: 'native (Google Benchmark)' },
  { key: 'wasmNode', file: 'wasm_node.json', read: fromFigureList, title: 'WebAssembly under node' },
  { key: 'executorNode', file: 'executor_node.json', read: fromFigureList, title: 'executor round trip over web workers under node' },
  { key: 'chromium', file: 'browser_ratios.json', read: fromFigureList, title: 'WebAssembly in Chromium' },
  { key: 'chatScale', file: 'chat_scale.json', read: fromFigureList, title: 'long chat in Chromium' },
  { key: 'historyWeb', file: 'history_web.json', read: fromFigureList, title: 'large histories in Chromium' },
  { key: 'intakeWeb', file: 'intake_web.json', read: fromFigureList, title: 'one poll of 1 000 messages in Chromium' },
];

export function readInputs(dir, moduleDir) {
  const inputs = { notes: [] };
  for (const { key, file, read } of SOURCES) {
    try {
      inputs[key] = read(JSON.parse(readFileSync(join(dir, file), 'utf8')));
    } catch (error) {
      inputs[key] = { figures: new Map(), context: null };
      inputs.notes.push(`${file}: ${error.code === 'ENOENT' ? 'missing' : `unreadable (${error.message})`}`);
    }
  }
  try {
    inputs.shell = JSON.parse(readFileSync(join(dir, 'shell_start.json'), 'utf8'));
  } catch (error) {
    inputs.shell = null;
    inputs.notes.push(`shell_start.json: ${error.code === 'ENOENT' ? 'missing' : `unreadable (${error.message})`}`);
  }
  inputs.module = moduleSizes(moduleDir);
  if (inputs.module.length === 0) inputs.notes.push(`${moduleDir}: no .wasm module`);
  return inputs;
}
