/// <reference lib="webworker" />
// The worker script, in two roles chosen by the worker's name:
// - "nodra-core": loads the kernel module, starts the kernel on the relay this build was made
//   for, hands call bytes in and result and event bytes out;
// - "kestrix-offload": started by the kernel for one heavy job (a code derivation); it builds its
//   own instance of the same compiled module, runs the job, answers and is ended.
import glueUrl from '@kernel-module/kestrix-kernel.js?url';
import wasmUrl from '@kernel-module/kestrix-kernel.wasm?url';
import '../startup/install_policy';

declare const __KESTRIX_RELAY__: string;

interface KernelModule {
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(at: number): void;
  _kestrix_start(relay: number): number;
  _kestrix_receive(at: number, size: number): number;
  allocateUTF8(text: string): number;
  kestrixOffload: { serve(message: unknown, reply: (message: unknown, transfer: Transferable[]) => void): void };
}

interface ModuleOptions {
  instantiateWasm(imports: WebAssembly.Imports, done: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void): object;
  onKernelOutput?: (bytes: Uint8Array) => void;
  kestrixSpawnOffloadWorker?: () => unknown;
}

declare function createKestrixKernel(options: ModuleOptions): Promise<KernelModule>;

const scope = self as unknown as DedicatedWorkerGlobalScope;
importScripts(glueUrl);

function instantiateWith(compiled: WebAssembly.Module): ModuleOptions['instantiateWasm'] {
  return (imports, done) => {
    WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
    return {};
  };
}

function fatal(error: unknown): void {
  const text = error instanceof Error && error.message ? error.message : 'kestrix could not start.';
  scope.postMessage({ t: 'fatal', error: text });
}

// An offload worker dressed as the module expects: the job message goes out with the compiled
// module beside it, so the job's instance needs no second download or compilation.
function offloadWorkerFor(compiled: WebAssembly.Module) {
  return () => {
    const worker = new Worker(scope.location.href, { name: 'kestrix-offload' });
    return {
      set onmessage(f: ((e: MessageEvent) => void) | null) {
        worker.onmessage = f;
      },
      set onerror(f: ((e: ErrorEvent) => void) | null) {
        worker.onerror = f;
      },
      postMessage(message: { job: Uint8Array }, transfer: Transferable[]) {
        worker.postMessage({ job: message.job, compiled }, transfer);
      },
      terminate() {
        worker.terminate();
      },
    };
  };
}

function runCore(): void {
  const waiting: Uint8Array[] = [];
  let kernel: KernelModule | null = null;
  const hand = (bytes: Uint8Array) => {
    const k = kernel as KernelModule;
    const at = k._malloc(bytes.length);
    k.HEAPU8.set(bytes, at);
    bytes.fill(0);
    k._kestrix_receive(at, bytes.length);
    k.HEAPU8.fill(0, at, at + bytes.length);
    k._free(at);
  };
  scope.onmessage = (event: MessageEvent) => {
    if (!(event.data instanceof Uint8Array)) return;
    if (kernel) hand(event.data);
    else waiting.push(event.data);
  };
  (async () => {
    const compiled = await WebAssembly.compileStreaming(fetch(wasmUrl));
    const module = await createKestrixKernel({
      instantiateWasm: instantiateWith(compiled),
      onKernelOutput: (bytes) => scope.postMessage(bytes, [bytes.buffer]),
      kestrixSpawnOffloadWorker: offloadWorkerFor(compiled),
    });
    const relay = module.allocateUTF8(__KESTRIX_RELAY__);
    const started = module._kestrix_start(relay);
    module._free(relay);
    if (started !== 1) throw new Error('kestrix could not start.');
    kernel = module;
    for (const bytes of waiting.splice(0)) hand(bytes);
  })().catch(fatal);
}

function runOffload(): void {
  scope.onmessage = async (event: MessageEvent) => {
    const { job, compiled } = event.data as { job: Uint8Array; compiled: WebAssembly.Module };
    try {
      const module = await createKestrixKernel({ instantiateWasm: instantiateWith(compiled) });
      module.kestrixOffload.serve({ job }, (reply, transfer) => scope.postMessage(reply, transfer));
    } catch {
      job.fill(0);
      scope.postMessage({ ok: false, bytes: new TextEncoder().encode('the job could not start') });
    }
  };
}

if (scope.name === 'kestrix-offload') runOffload();
else runCore();
