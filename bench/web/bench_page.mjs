// Kernel calls and timings in the benchmark build of the app (the page's window.kestrixBench hook),
// shared by the browser benchmarks.

// A kernel call from the page, answered with its value.
export const call = (page, name, ...args) => page.evaluate(([n, a]) => window.kestrixBench.call(n, a), [name, args]);

// From the kernel's "api:message" to the frame after the bubble with `text` appears.
export async function arrival(page, sender, to, text) {
  const waiting = page.evaluate((wanted) => new Promise((done) => {
    let heard = null;
    const off = window.kestrixBench.subscribe('api:message', () => { heard ??= performance.now(); });
    const look = () => {
      const found = [...document.querySelectorAll('[data-testid="thread"] .bubble')].some((b) => b.textContent.includes(wanted));
      if (found && heard !== null) {
        off();
        requestAnimationFrame(() => done(performance.now() - heard));
      } else requestAnimationFrame(look);
    };
    look();
  }), text);
  await call(sender, 'send', to, text);
  return waiting;
}
