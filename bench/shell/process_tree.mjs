// What /proc says about a process and the processes under it: when it started (as epoch
// milliseconds, comparable with a page's Date.now()) and the memory of the whole tree.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { processes, statFields } from '../../shell/e2e/processes.mjs';

const KIB_PER_MIB = 1024;
// How far this process's start as /proc tells it may lie from node's own time origin (node takes
// a few milliseconds to set that origin up; anything larger means the conversion is wrong).
const SELF_CHECK_TOLERANCE_MS = 250;
// btime is the boot second rounded down, so the sub-second estimate lies in the second after it
// (give or take the estimate's own hundredths).
const BTIME_SLACK_MS = 50;

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

const STARTTIME = 22;

// The moment of boot as epoch milliseconds. /proc/stat's btime is truncated to whole seconds,
// which would shift every start by up to a second; /proc/uptime counts the same boot-based clock
// as a process's starttime in hundredths, so boot = now - uptime is good to about 10 ms. btime
// checks the estimate.
function bootEpochMs() {
  const before = Date.now();
  const uptimeS = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const after = Date.now();
  const boot = (before + after) / 2 - uptimeS * 1000;
  const btime = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  const past = boot - btime * 1000;
  if (past < -BTIME_SLACK_MS || past > 1000 + BTIME_SLACK_MS) {
    throw new Error(`boot time from /proc/uptime (${boot}) disagrees with btime (${btime} s)`);
  }
  return boot;
}

const boot = bootEpochMs();

// Good to about ±10 ms: starttime is whole ticks rounded down (early), and /proc/uptime whole
// hundredths rounded down (which puts the boot late), so the two roundings mostly cancel.
export function startEpochMs(pid) {
  return boot + (Number(statFields(pid)[STARTTIME - 3]) / ticksPerSecond) * 1000;
}

// How far this process's start as /proc gives it lies from node's own time origin: the proof
// that the conversion holds on this machine (a time namespace or a virtualised uptime breaks it).
export function checkClockConversion() {
  const offset = performance.timeOrigin - startEpochMs(process.pid);
  if (offset < -SELF_CHECK_TOLERANCE_MS || offset > SELF_CHECK_TOLERANCE_MS) {
    throw new Error(`a process start from /proc lies ${offset.toFixed(0)} ms from node's own clock`);
  }
  return { ticksPerSecond, bootEpochMs: boot, selfOffsetMs: offset };
}

// The children of `ppid` that `match` accepts.
export function childrenOf(ppid, match) {
  return processes().filter((p) => p.ppid === ppid && match(p));
}

// `pid` and everything under it (a sandbox's bwrap and the web process inside it included).
export function treeOf(pid) {
  const all = processes();
  const tree = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    const self = all.find((p) => p.pid === next);
    if (self) tree.push(self);
    for (const child of all) if (child.ppid === next) queue.push(child.pid);
  }
  return tree;
}

// The memory of `pid`'s whole tree in MiB: proportional set size (a shared page is split among
// everyone mapping it), resident set size (counted in full in every process) and private pages.
export function treeMemoryMiB(pid) {
  const total = { pss: 0, rss: 0, private: 0 };
  const members = [];
  for (const p of treeOf(pid)) {
    let rollup;
    try {
      rollup = readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
    } catch (e) {
      // One that ended meanwhile has no memory to count; one that cannot be read would be missed.
      if (e.code === 'ENOENT' || e.code === 'ESRCH') continue;
      throw e;
    }
    const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(rollup)?.[1] ?? 0);
    const own = { pss: kib('Pss'), rss: kib('Rss'), private: kib('Private_Clean') + kib('Private_Dirty') };
    // A kernel thread or a process mid-exit has an empty rollup; it holds nothing.
    if (own.rss === 0) continue;
    for (const key of Object.keys(total)) total[key] += own[key];
    members.push({ pid: p.pid, exe: p.exe, pssMiB: own.pss / KIB_PER_MIB });
  }
  return {
    pssMiB: total.pss / KIB_PER_MIB,
    rssMiB: total.rss / KIB_PER_MIB,
    privateMiB: total.private / KIB_PER_MIB,
    processes: members,
  };
}
