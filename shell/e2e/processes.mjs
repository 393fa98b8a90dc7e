// Every live process as /proc describes it, for the tests' checks that nothing outlives them and
// the benchmark's walk of a process tree.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and ")".
// Index 0 is field 3 (state), so field n is at n - 3.
export function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

const PPID = 4;

// Every live process as { pid, ppid, exe, argv }; the ones that end while being read are left out.
export function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(statFields(entry)[PPID - 3]);
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      let exe = '';
      try {
        exe = readlinkSync(`/proc/${entry}/exe`);
      } catch {}
      found.push({ pid: Number(entry), ppid, exe, argv });
    } catch {
      // It ended while being looked at.
    }
  }
  return found;
}
