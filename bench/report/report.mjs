// Joins the figures every benchmark of `make bench` left in out/bench/ into out/bench/report.md and
// out/bench/report.json, with the ratios between figures of this run and the goals beside them.
//   node bench/report/report.mjs [benchmark folder] [kernel module folder]
// (out/bench and out/kernel-module unless given). Its tests: node --test bench/report/
import { writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { readInputs } from './inputs.mjs';
import { allRatios, goals } from './ratios.mjs';
import { json, markdown } from './render.mjs';

export function buildReport(benchDir, moduleDir, date = new Date()) {
  const inputs = readInputs(benchDir, moduleDir);
  const context = inputs.native.context;
  const machine = context ? `${context.num_cpus} CPUs, load ${(context.load_avg ?? []).map((l) => l.toFixed(1)).join(' ')}`
    : `${cpus().length} CPUs`;
  const ratios = allRatios(inputs);
  return { date: date.toISOString(), machine, inputs, ratios, goals: goals(inputs, ratios) };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const root = resolve(import.meta.dirname, '../..');
  const benchDir = resolve(process.argv[2] ?? join(root, 'out/bench'));
  const moduleDir = resolve(process.argv[3] ?? join(root, 'out/kernel-module'));
  const report = buildReport(benchDir, moduleDir);
  writeFileSync(join(benchDir, 'report.md'), markdown(report));
  writeFileSync(join(benchDir, 'report.json'), `${JSON.stringify(json(report), null, 2)}\n`);
  const missed = report.goals.filter((g) => g.met === false).length;
  const unmeasured = report.goals.filter((g) => g.value === null).length;
  console.log(`\n${join(benchDir, 'report.md')}: ${report.goals.length} goal lines, ${missed} missed, ${unmeasured} not measured`);
}
