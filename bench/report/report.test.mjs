// The report generator over fixture files: what it reads, the ratios and goals it draws, and that
// missing inputs come out as not measured.   node --test bench/report/
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { randomBytes } from 'node:crypto';
import { fromGoogleBenchmark } from './inputs.mjs';
import { buildReport } from './report.mjs';
import { json, markdown } from './render.mjs';

const fixtures = join(import.meta.dirname, 'fixtures');

function withModule(bytes, run) {
  const dir = mkdtempSync(join(tmpdir(), 'kx-report-'));
  try {
    if (bytes) writeFileSync(join(dir, 'kestrix-kernel.wasm'), bytes);
    return run(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const goalLine = (report, goal, what) => report.goals.find((g) => g.goal.startsWith(goal) && (what === undefined || g.what === what));
const near = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} is not ${expected}`);

describe('reading Google Benchmark output', () => {
  const { figures } = fromGoogleBenchmark(JSON.parse(JSON.stringify({
    benchmarks: [
      { name: 'a/1/iterations:1', run_name: 'a/1/iterations:1', run_type: 'iteration', real_time: 2, time_unit: 'ms', items: 7 },
      { name: 'b/min_time:3.000/real_time/threads:4', run_name: 'b/min_time:3.000/real_time/threads:4', run_type: 'iteration', real_time: 500, time_unit: 'ns' },
      { name: 'c', run_name: 'c', run_type: 'iteration', real_time: 9, time_unit: 'us' },
      { name: 'c_median', run_name: 'c', run_type: 'aggregate', aggregate_name: 'median', real_time: 5, time_unit: 'us' },
      { name: 'c', run_name: 'c', run_type: 'iteration', real_time: 1, time_unit: 'us' },
      { name: 'c_stddev', run_name: 'c', run_type: 'aggregate', aggregate_name: 'stddev', real_time: 3, time_unit: 'us' },
      { name: 'd', run_name: 'd', run_type: 'iteration', error_occurred: true, error_message: 'broke', real_time: 0, time_unit: 'us' },
    ],
  })));

  it('KnowsABenchmarkByItsNameWithoutRunSettingsAndInMicroseconds', () => {
    assert.deepEqual([...figures.keys()], ['a/1', 'b', 'c', 'd']);
    assert.equal(figures.get('a/1').us, 2000);
    assert.equal(figures.get('b').us, 0.5);
    assert.deepEqual(figures.get('a/1').counters, { items: 7 });
  });

  it('TakesTheMedianOfRepetitionsOverAnySingleRunOrOtherAggregate', () => {
    assert.equal(figures.get('c').us, 5);
  });

  it('KeepsAFailedBenchmarkAsItsErrorNotAsATime', () => {
    assert.deepEqual(figures.get('d'), { error: 'broke' });
  });
});

describe('the report over one run', () => {
  const report = withModule(randomBytes(3_000_000), (dir) => buildReport(fixtures, dir, new Date('2027-01-02T12:00:00Z')));
  const md = markdown(report);

  it('HoldsEachOperationAgainstItsPrimitivesFromTheSameSource', () => {
    const rows = report.ratios.primitives.map((r) => [r.label, r.name, r.value, r.met]);
    assert.deepEqual(rows.map(([l, n]) => `${l} ${n}`), ['native sealV2/256', 'native openV2/256', 'node sealV2/256', 'Chromium sealV2/256']);
    near(rows[0][2], 100 / 80);
    assert.equal(rows[0][3], null, 'the native seal has no goal');
    near(rows[2][2], 170 / 150);
    assert.equal(rows[2][3], false, 'node seal is over 1.1×');
    assert.equal(rows[3][3], true, 'Chromium seal is within 1.1×');
  });

  it('HoldsWebAssemblyAgainstNativeUnderEitherName', () => {
    const byName = new Map(report.ratios.web.map((r) => [`${r.label} ${r.name}`, r]));
    near(byName.get('node preparePhoto/jpeg12mp').value, 3);
    assert.equal(byName.get('node preparePhoto/jpeg12mp').met, null);
    near(byName.get('Chromium openV2/256').value, 2.5);
    assert.equal(byName.get('Chromium openV2/256').met, false);
    assert.equal(byName.get('Chromium checkPrekeyBundle').met, true);
    assert.ok(!byName.has('Chromium coldStart'), 'a figure with no native twin is no ratio');
  });

  it('HoldsEveryHistorySizeAgainstTheSmallestAndJudgesReceiveAtTheGoalSizes', () => {
    const rows = report.ratios.history.filter((r) => r.name === 'history/receiveOne').map((r) => [r.name, r.small, r.large, r.value, r.met]);
    assert.deepEqual(rows, [['history/receiveOne', 1000, 10000, 60 / 50, null], ['history/receiveOne', 1000, 100000, 3, false]]);
    const resident = report.ratios.history.filter((r) => r.name.startsWith('history/residentMemory'));
    assert.deepEqual(resident.map((r) => [r.name, r.value]), [['history/residentMemory (rss_mib)', 236 / 8]],
      'memory reported as a counter is compared by the counter, not by the time of its set-up');
    assert.deepEqual(report.ratios.history.filter((r) => r.name.startsWith('history/listScroll')).map((r) => r.name), ['history/listScroll'],
      'no dropped frames at the smallest size is no ratio');
    const heap = report.ratios.history.find((r) => r.name === 'history/workerHeap');
    near(heap.value, 4.5);
    assert.equal(heap.unit, 'MiB');
  });

  it('MeasuresIntakeAgainstTheFrameOpenRateWhereItWasTimed', () => {
    const rows = report.ratios.intake.map((r) => [r.label, r.size, r.value, r.met]);
    assert.deepEqual(rows.map(([l, n]) => `${l} ${n}`), ['native 100000', 'Chromium 1000', 'Chromium 100000'],
      'a size whose intake failed is no share');
    near(rows[0][2], (1000 * 150) / 200000);
    assert.equal(rows[0][3], true);
    // Chromium's intake is held against Chromium's open (375 µs), not the native one.
    near(rows[1][2], (1000 * 375) / 500000);
    assert.equal(rows[1][3], true);
    near(rows[2][2], (1000 * 375) / 750000);
    assert.equal(rows[2][3], false);
    near(report.ratios.intake[1].rate, 2000);
    near(report.ratios.intake[1].openRate, 1e6 / 375);
    const growth = report.ratios.history.find((r) => r.label === 'Chromium' && r.name === 'history/receive1000');
    assert.deepEqual([growth.small, growth.large], [1000, 100000]);
    near(growth.value, 1.5);
  });

  it('SetsEachIdentityStepNativeBesideWebAssemblyTakingTheExecutorTripFromItsWorkers', () => {
    const rows = new Map(report.ratios.identity.map((r) => [r.name, r]));
    assert.deepEqual([...rows.keys()].sort(),
      ['deviceListVerify16', 'executorRoundTripCold/10240', 'executorRoundTripWarm/10240', 'hpkeOpen1MiB'],
      'only the identity steps, known by their names without run settings');
    near(rows.get('deviceListVerify16').value, 2);
    near(rows.get('executorRoundTripWarm/10240').value, 3000 / 75);
    assert.deepEqual([rows.get('hpkeOpen1MiB').web, rows.get('hpkeOpen1MiB').value], [null, null],
      'a step without its WebAssembly figure has no ratio, not a ratio of nothing');
    assert.deepEqual([rows.get('executorRoundTripCold/10240').native, rows.get('executorRoundTripCold/10240').value], [null, null]);
    for (const line of [
      '| deviceListVerify16 | 250.0 µs | 500.0 µs | 2.00× |',
      '| executorRoundTripWarm/10240 | 75.0 µs | 3.00 ms | 40.00× |',
      '| hpkeOpen1MiB | 340.0 µs | not measured | not measured |',
      '| executorRoundTripCold/10240 | 30.0 ms |  |',
    ]) assert.ok(md.includes(line), `missing: ${line}`);
  });

  it('JudgesEveryGoalAndMarksTheUnmeasured', () => {
    assert.equal(goalLine(report, 'unlock').value, 1800);
    assert.equal(goalLine(report, 'unlock').met, false);
    assert.equal(goalLine(report, 'cold start').met, true);
    assert.equal(goalLine(report, 'kernel module raw').met, false);
    assert.equal(goalLine(report, 'kernel module brotli').met, false, 'random bytes do not compress');
    assert.equal(goalLine(report, 'per-message receive').met, false);
    assert.deepEqual(report.goals.filter((g) => g.goal.startsWith('intake')).map((g) => [g.what, g.met]),
      [['native, 100000 stored, share', true], ['Chromium, 1000 stored, share', true], ['Chromium, 100000 stored, share', false]],
      'the browser intake comes from its own poll, not from the history benchmark that cannot make one');
    assert.deepEqual(report.goals.filter((g) => g.goal.startsWith('scrolling')).map((g) => [g.what, g.value, g.met]),
      [['Chromium, 1000 stored, dropped frames', 0, true], ['Chromium, 100000 stored, dropped frames', 4, false]]);
    const sealLines = report.goals.filter((g) => g.goal.startsWith('v2 seal'));
    assert.deepEqual(sealLines.map((g) => [g.what, g.met]), [['node, sealV2/256', false], ['Chromium, sealV2/256', true]]);
  });

  it('WritesTheLinesAPersonReads', () => {
    for (const line of [
      '| native | sealV2/256 | 100.0 µs | 80.0 µs | 1.25× |  | — |',
      '| Chromium | openV2/256 | 150.0 µs | 375.0 µs | 2.50× | ≤ 2× | NO |',
      '| native | history/receiveOne | 1000 | 50.0 µs | 100000 | 150.0 µs | 3.00× | ≤ 2× | NO |',
      '| native | 100000 | 200.0 ms | 150.0 ms | 5000 | 6667 | 75 % | ≥ 70 % | yes |',
      '| Chromium | 100000 | 750.0 ms | 375.0 ms | 1333 | 2667 | 50 % | ≥ 70 % | NO |',
      '| history/receive1000/10000 | not measured: only 600 texts came with the first poll |  |',
      '| unlock of a 100 000-message profile to the painted chat list | Chromium, ms | 1800 | < 1500 ms | NO |',
      "| scrolling the 2 000 contacts' chat list from top to bottom | Chromium, 100000 stored, dropped frames | 4 | = 0 dropped frames | NO |",
      '| history/openToChatList/1000 | not measured: the profile did not open |  |',
      '| history/receiveOne/100000 | 150.0 µs | rss_mib=210 |',
      '| kestrix-kernel.wasm | 3.00 MB |',
    ]) assert.ok(md.includes(line), `missing: ${line}`);
    assert.match(md, /desktop shell beside Chromium \(shell_start.json\)\n\nnot measured/);
  });

  it('KeepsTheSameFiguresInTheJson', () => {
    const out = JSON.parse(JSON.stringify(json(report)));
    assert.equal(out.figures.native['sealV2/256'].us, 100);
    assert.equal(out.figures.intakeWeb['history/receive1000/1000'].us, 500000);
    assert.equal(out.figures.module[0].raw, 3_000_000);
    assert.equal(out.goals.length, report.goals.length);
    assert.deepEqual(out.notes, ['chat_scale.json: missing', 'shell_start.json: missing']);
  });
});

describe('a run with nothing measured', () => {
  const report = withModule(null, (dir) => buildReport(join(fixtures, 'none'), dir));

  it('StillListsEveryGoalAsNotMeasured', () => {
    const goals = new Set(report.goals.map((g) => g.goal));
    assert.equal(goals.size, 9);
    assert.ok(report.goals.every((g) => g.value === null && g.met === null));
    const md = markdown(report);
    // Each place a goal is measured keeps its line: native and Chromium for the receive and the intake,
    // node and Chromium for the seal.
    assert.deepEqual(report.goals.filter((g) => g.goal.startsWith('per-message receive')).map((g) => g.what), ['native', 'Chromium']);
    assert.deepEqual(report.goals.filter((g) => g.goal.startsWith('v2 seal')).map((g) => g.what), ['node', 'Chromium']);
    assert.equal(md.split('\n').filter((l) => l.startsWith('| ') && l.includes('| not measured |')).length, report.goals.length);
    assert.equal(report.goals.length, 12);
    assert.equal(report.inputs.notes.length, 9);
    assert.match(md, /## Identity stack, native and WebAssembly\n\nnot measured\n/);
  });
});
