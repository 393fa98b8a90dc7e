// The report as Markdown (for people) and as JSON (for tools comparing runs).
import { SOURCES } from './inputs.mjs';
import { FRAME_OPEN, INTAKE_BATCH } from './ratios.mjs';

export const NOT_MEASURED = 'not measured';

export function showTime(us) {
  if (!Number.isFinite(us)) return NOT_MEASURED;
  if (us < 1000) return `${us.toFixed(1)} µs`;
  if (us < 1e6) return `${(us / 1000).toFixed(us < 1e4 ? 2 : 1)} ms`;
  return `${(us / 1e6).toFixed(2)} s`;
}
const showRatio = (x) => (Number.isFinite(x) ? `${x.toFixed(2)}×` : NOT_MEASURED);
const showRate = (x) => (Number.isFinite(x) ? x.toFixed(0) : NOT_MEASURED);
const showShare = (x) => (Number.isFinite(x) ? `${(x * 100).toFixed(0)} %` : NOT_MEASURED);
const showMet = (met) => (met === null ? '—' : met ? 'yes' : 'NO');
const showAmount = (value, unit) => {
  if (!Number.isFinite(value)) return NOT_MEASURED;
  if (unit === 'us') return showTime(value);
  return `${value.toFixed(value < 10 ? 2 : 1)}${/^[A-Za-z]+$/.test(unit) ? ` ${unit}` : ''}`;
};
const showGoal = (goal) => (!goal ? '' : goal.max !== undefined ? `≤ ${goal.max}×` : `≥ ${goal.min * 100} %`);
const showCounters = (counters) => Object.entries(counters ?? {})
  .map(([k, v]) => `${k}=${Math.abs(v) >= 100 ? v.toFixed(0) : v.toPrecision(3)}`).join(' ');

const table = (head, rows) => [
  `| ${head.join(' | ')} |`,
  `|${head.map(() => '---').join('|')}|`,
  ...rows.map((r) => `| ${r.join(' | ')} |`),
].join('\n');

function figureTable(source) {
  const rows = [...source.figures].map(([name, f]) => [
    name, f.error ? `${NOT_MEASURED}: ${f.error}` : f.us !== undefined ? showTime(f.us) : showAmount(f.value, f.unit), showCounters(f.counters),
  ]);
  return rows.length > 0 ? table(['benchmark', 'figure', 'counters'], rows) : NOT_MEASURED;
}

function goalValue(line) {
  if (line.value === null) return NOT_MEASURED;
  if (/share$/.test(line.what)) return showShare(line.value);
  if (/frames$/.test(line.what)) return line.value.toFixed(0);
  if (/ratio$|sealV2|openV2|checkPrekeyBundle|currentPrekeyRotation/.test(line.what)) return showRatio(line.value);
  return line.value.toFixed(line.value < 10 ? 2 : 0);
}

function shellLines(shell) {
  if (!shell) return NOT_MEASURED;
  const row = (label, s) => [label, `${s.coldMs.toFixed(0)} ms`, `${s.warmMs.toFixed(0)} ms`, `${s.cold.pssMiB.toFixed(1)} MiB`,
    `${s.warm.pssMiB.toFixed(1)} MiB`];
  return `${table(['', 'cold start', 'warm start', 'PSS cold', 'PSS warm'],
    [row('desktop shell', shell.shell.summary), row('Chromium', shell.chromium.summary)])}\n\n(taken ${shell.date})`;
}

export function markdown(report) {
  const { inputs, ratios, goals } = report;
  const parts = [`# Benchmark report\n\n${report.date}${report.machine ? ` — ${report.machine}` : ''}`];
  if (inputs.notes.length > 0) parts.push(`Inputs not found or not readable (their figures show as "${NOT_MEASURED}"):\n${inputs.notes.map((n) => `- ${n}`).join('\n')}`);
  parts.push(`## Goals\n\n${table(['goal', 'figure', 'measured', 'target', 'met'],
    goals.map((g) => [g.goal, g.what, goalValue(g), g.target, showMet(g.met)]))}`);

  parts.push(`## Operations vs the primitives they are made of\n\n${ratios.primitives.length === 0 ? NOT_MEASURED : table(
    ['where', 'operation', 'operation', 'primitives', 'ratio', 'goal', 'met'],
    ratios.primitives.map((r) => [r.label, r.name, showTime(r.of), showTime(r.parts), showRatio(r.value), showGoal(r.goal), showMet(r.met)]))}`);
  parts.push(`## WebAssembly vs native\n\n${ratios.web.length === 0 ? NOT_MEASURED : table(
    ['where', 'operation', 'native', 'WebAssembly', 'ratio', 'goal', 'met'],
    ratios.web.map((r) => [r.label, r.name, showTime(r.native), showTime(r.web), showRatio(r.value), showGoal(r.goal), showMet(r.met)]))}`);
  parts.push(`## Identity stack, native and WebAssembly\n\n${ratios.identity.length === 0 ? NOT_MEASURED : table(
    ['operation', 'native', 'WebAssembly (node)', 'ratio'],
    ratios.identity.map((r) => [r.name, showTime(r.native), showTime(r.web), showRatio(r.value)]))}`);
  parts.push(`## Large history vs small\n\n${ratios.history.length === 0 ? NOT_MEASURED : table(
    ['where', 'figure', 'small', 'at small', 'large', 'at large', 'ratio', 'goal', 'met'],
    ratios.history.map((r) => [r.label, r.name, r.small, showAmount(r.from, r.unit), r.large, showAmount(r.to, r.unit),
      showRatio(r.value), showGoal(r.goal), showMet(r.met)]))}`);
  parts.push(`## Intake of ${INTAKE_BATCH} messages in one poll vs ${FRAME_OPEN} alone\n\n${ratios.intake.length === 0 ? NOT_MEASURED : table(
    ['where', 'stored', `${INTAKE_BATCH} messages`, `${INTAKE_BATCH} × ${FRAME_OPEN}`, 'messages/s', `opens/s (${FRAME_OPEN})`, 'share', 'goal', 'met'],
    ratios.intake.map((r) => [r.label, r.size, showTime(r.batch), showTime(r.open * INTAKE_BATCH), showRate(r.rate), showRate(r.openRate),
      showShare(r.value), showGoal(r.goal), showMet(r.met)]))}`);

  parts.push('## Figures');
  for (const { key, file, title } of SOURCES) parts.push(`### ${title} (${file})\n\n${figureTable(inputs[key])}`);
  parts.push(`### kernel module size\n\n${inputs.module.length === 0 ? NOT_MEASURED : table(['file', 'raw', 'gzip -9', 'brotli'],
    inputs.module.map((m) => [m.file, `${(m.raw / 1e6).toFixed(2)} MB`, `${(m.gzip / 1e3).toFixed(0)} kB`, `${(m.brotli / 1e3).toFixed(0)} kB`]))}`);
  parts.push(`### desktop shell beside Chromium (shell_start.json)\n\n${shellLines(inputs.shell)}`);
  return `${parts.join('\n\n')}\n`;
}

const plain = (source) => Object.fromEntries(source.figures);

export function json(report) {
  const { inputs, ratios, goals } = report;
  return {
    date: report.date,
    machine: report.machine,
    notes: inputs.notes,
    goals,
    ratios,
    figures: {
      ...Object.fromEntries(SOURCES.map(({ key }) => [key, plain(inputs[key])])),
      module: inputs.module,
      shell: inputs.shell ? { shell: inputs.shell.shell.summary, chromium: inputs.shell.chromium.summary, date: inputs.shell.date } : null,
    },
  };
}
