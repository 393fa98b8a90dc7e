declare module '@kernel-module/kestrix-kernel.js?url' {
  const url: string;
  export default url;
}
declare module '@kernel-module/kestrix-kernel.wasm?url' {
  const url: string;
  export default url;
}
