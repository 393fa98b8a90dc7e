// The group screens' state, apart from any drawing: the rows, the open group and its thread, and
// the two failure flags. Rows and threads are kept under the account they were read for, so an
// answer that arrives after the account changed is not shown; one read of each runs at a time,
// and one asked for meanwhile follows it, so a burst of changes costs two reads, not one each (only
// the last answer counts); a read the kernel could not answer leaves what was shown. Every action
// ends with both read again.
import { type CoalescedRead, coalescedRead } from '../kernel/coalesced_read';
import { changedMembers, renameCheck } from './about_group_view';
import {
  type ActionResult, ackGroup, createGroup, type GroupKernel, leaveGroup, listGroups, loadThread, sendToGroup, setGroupTimer,
  UNAVAILABLE, updateGroup,
} from './group_client';
import type { GroupMessage, GroupRow } from './group_rows';

export interface GroupScreenState {
  rows: readonly GroupRow[];
  openGid: string | null;
  // The open group's row; null while the list does not (yet) hold it.
  openRow: GroupRow | null;
  // The open group's messages; null until a read succeeded.
  thread: readonly GroupMessage[] | null;
  sendFailed: boolean;
  actionFailed: boolean;
  refresh: number;
}

export interface GroupScreenHooks {
  // Opening a group closes the contact chat that was open.
  closeContact(): void;
}

const NOT_SENT: ActionResult = { ok: false, error: 'failed' };

// "name-wrong" and "unchanged" are the sheet's to say (or not): nothing was sent.
export type RenameOutcome = 'renamed' | 'name-wrong' | 'unchanged' | 'failed';

export class GroupScreen {
  private me = '';
  private rows: { account: string; list: GroupRow[] } | null = null;
  private thread: { account: string; gid: string; messages: GroupMessage[]; read: number } | null = null;
  private openGid: string | null = null;
  private readonly listReads = coalescedRead((_need, current) => this.readList(current));
  // A group opened reads its thread at once, without waiting for the read of the one before.
  private threadReads: { gid: string; reads: CoalescedRead<void> } | null = null;
  private threadReadCount = 0;
  // The thread read an acknowledgement was sent for, so one load acknowledges once.
  private ackedRead = 0;
  private sendFailed = false;
  private actionFailed = false;
  private refresh = 0;
  private gone = false;
  private snapshot: GroupScreenState;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly kernel: GroupKernel, private readonly hooks: GroupScreenHooks) {
    this.snapshot = this.build();
  }

  state(): GroupScreenState {
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.gone = true;
    this.listReads.stop();
    this.threadReads?.reads.stop();
    this.listeners.clear();
  }

  // The own account; a new one starts from nothing and reads everything again.
  setAccount(id: string): void {
    if (id === this.me) return;
    this.me = id;
    this.openGid = null;
    this.resetFlags();
    this.emit();
    this.reload();
  }

  // The interface's change counter moved on: something in the kernel may have changed.
  changed(): void {
    this.reload();
  }

  open(gid: string): void {
    this.hooks.closeContact();
    if (this.openGid === gid) return;
    this.openGid = gid;
    this.resetFlags();
    this.emit();
    this.askThread();
  }

  // Also what choosing a contact chat does: the two are never open together.
  close(): void {
    if (this.openGid === null) return;
    this.openGid = null;
    this.resetFlags();
    this.emit();
  }

  async send(text: string): Promise<ActionResult> {
    const gid = this.openGid;
    if (gid === null) return NOT_SENT;
    const account = this.me;
    this.sendFailed = false;
    this.emit();
    return this.finish(await sendToGroup(this.kernel, gid, text), account, (result) => {
      if (this.openGid === gid) this.sendFailed = !result.ok;
    });
  }

  async create(name: string, members: readonly string[]): Promise<ActionResult> {
    const account = this.me;
    const result = await createGroup(this.kernel, name, members);
    return this.finish(result, account, () => {
      if (result.ok && result.gid) this.open(result.gid);
    });
  }

  async addMember(id: string): Promise<ActionResult> {
    return this.changeMembers('add', id);
  }

  async removeMember(id: string): Promise<ActionResult> {
    return this.changeMembers('remove', id);
  }

  // The name as typed; the members go unchanged.
  async rename(typed: string): Promise<RenameOutcome> {
    const gid = this.startAction();
    const row = this.build().openRow;
    if (gid === null || row === null) return 'failed';
    const check = renameCheck(row, this.me, typed);
    if (check === 'name-wrong' || check === 'unchanged') return check;
    if (check === 'not-admin') {
      this.refuseAction();
      return 'failed';
    }
    return (await this.sendUpdate(gid, check.name, row.members)).ok ? 'renamed' : 'failed';
  }

  async setTimer(timerMs: number): Promise<ActionResult> {
    const gid = this.startAction();
    if (gid === null) return NOT_SENT;
    const account = this.me;
    return this.finishChange(gid, await setGroupTimer(this.kernel, gid, timerMs), account, false);
  }

  async leave(): Promise<ActionResult> {
    const gid = this.startAction();
    if (gid === null) return NOT_SENT;
    const account = this.me;
    return this.finishChange(gid, await leaveGroup(this.kernel, gid), account, true);
  }

  private async changeMembers(change: 'add' | 'remove', id: string): Promise<ActionResult> {
    const gid = this.startAction();
    const row = this.build().openRow;
    if (gid === null || row === null) return NOT_SENT;
    const members = changedMembers(row, change, id);
    if (members === null) {
      this.refuseAction();
      return NOT_SENT;
    }
    return this.sendUpdate(gid, row.name, members);
  }

  private async sendUpdate(gid: string, name: string, members: readonly string[]): Promise<ActionResult> {
    const account = this.me;
    const result = await updateGroup(this.kernel, gid, name, members);
    return this.finishChange(gid, result, account, result.ok && result.closed === true);
  }

  // Not a change the group can take: nothing is sent, and the user is told it did not happen.
  private refuseAction(): void {
    this.actionFailed = true;
    this.emit();
  }

  // The failure of the action before goes once a new one starts.
  private startAction(): string | null {
    if (this.actionFailed) {
      this.actionFailed = false;
      this.emit();
    }
    return this.openGid;
  }

  private finishChange(gid: string, result: ActionResult, account: string, closes: boolean) {
    return this.finish(result, account, () => {
      if (this.openGid !== gid) return;
      this.actionFailed = !result.ok;
      if (result.ok && closes) this.close();
    });
  }

  private finish(result: ActionResult, account: string, apply: (result: ActionResult) => void): ActionResult {
    if (this.gone || account !== this.me) return result;
    apply(result);
    this.refresh += 1;
    this.emit();
    this.reload();
    return result;
  }

  private resetFlags(): void {
    this.sendFailed = false;
    this.actionFailed = false;
  }

  private reload(): void {
    this.listReads.ask();
    this.askThread();
  }

  private askThread(): void {
    const gid = this.openGid;
    if (gid === null) return;
    if (this.threadReads?.gid !== gid) {
      this.threadReads?.reads.stop();
      this.threadReads = { gid, reads: coalescedRead((_need, current) => this.readThread(gid, current)) };
    }
    this.threadReads.reads.ask();
  }

  // `current` is false once another read was asked for: that one's answer is the one to show.
  private async readList(current: () => boolean): Promise<void> {
    const account = this.me;
    const result = await listGroups(this.kernel);
    if (this.gone || account !== this.me || !current() || result === UNAVAILABLE) return;
    this.rows = { account, list: result };
    // The open group is gone from the list (left, or removed by the admin): it closes. A group just
    // made is safe from a listing begun before it existed, as that read is no longer the newest.
    if (this.openGid !== null && !result.some((r) => r.gid === this.openGid)) {
      this.openGid = null;
      this.resetFlags();
    }
    this.emit();
    this.acknowledge();
  }

  private async readThread(gid: string, current: () => boolean): Promise<void> {
    if (gid !== this.openGid) return;
    const account = this.me;
    const read = ++this.threadReadCount;
    const result = await loadThread(this.kernel, gid);
    if (this.gone || account !== this.me || gid !== this.openGid || !current() || result === UNAVAILABLE) return;
    this.thread = { account, gid, messages: result, read };
    this.emit();
    this.acknowledge();
  }

  // A thread that loaded while its row shows unread messages marks them read, once per load;
  // the list is read again afterwards so the count goes. A failure is left for the next load.
  private acknowledge(): void {
    const { openGid: gid, openRow, thread: shown } = this.snapshot;
    const thread = this.thread;
    if (gid === null || openRow === null || openRow.unread <= 0 || shown === null || thread === null || this.ackedRead === thread.read) return;
    this.ackedRead = thread.read;
    void ackGroup(this.kernel, gid).then((result) => {
      if (result.ok && !this.gone) this.listReads.ask();
    });
  }

  private build(): GroupScreenState {
    const rows = this.rows?.account === this.me ? this.rows.list : [];
    const gid = this.openGid;
    const thread = this.thread;
    return {
      rows,
      openGid: gid,
      openRow: gid === null ? null : rows.find((r) => r.gid === gid) ?? null,
      thread: gid !== null && thread !== null && thread.account === this.me && thread.gid === gid ? thread.messages : null,
      sendFailed: this.sendFailed,
      actionFailed: this.actionFailed,
      refresh: this.refresh,
    };
  }

  private emit(): void {
    this.snapshot = this.build();
    for (const listener of [...this.listeners]) listener();
  }
}
