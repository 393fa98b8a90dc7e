// Runs the WebAssembly benchmarks under node as `make bench` does, prints their lines as they come
// and keeps the medians in out/bench/wasm_node.json for the report.
//   node bench/wasm/run_node.mjs [kx_wasm_bench.js]   (after `make wasm`)
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { parseMedianLine } from './median_lines.mjs';

const root = resolve(import.meta.dirname, '../..');
const script = resolve(process.argv[2] ?? join(root, 'out/build/wasm/bench/kx_wasm_bench.js'));
// Without liftoff every figure is of the optimised tier, which is what a long-running kernel runs.
const run = spawn(process.execPath, ['--no-experimental-fetch', '--no-liftoff', script], { stdio: ['ignore', 'pipe', 'inherit'] });
const benchmarks = [];
for await (const line of createInterface({ input: run.stdout })) {
  console.log(line);
  const figure = parseMedianLine(line);
  if (figure) benchmarks.push(figure);
}
const code = await new Promise((done) => (run.exitCode !== null ? done(run.exitCode) : run.once('exit', done)));
mkdirSync(join(root, 'out/bench'), { recursive: true });
writeFileSync(join(root, 'out/bench/wasm_node.json'),
  `${JSON.stringify({ context: { runtime: `node ${process.version}`, date: new Date().toISOString(), exitCode: code }, benchmarks }, null, 2)}\n`);
if (code !== 0) process.exitCode = code ?? 1;
