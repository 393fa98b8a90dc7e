// The icon drawing's interface, for the unit tests that hold the committed icons to it.
export interface Stroke {
  points: Array<[number, number]>;
  width: number;
}
export interface Colours {
  background: string;
  gold: string;
}
export interface Sources {
  mark: Stroke[];
  colours: Colours;
}
export type LayoutName = 'favicon' | 'any' | 'maskable' | 'apple';

export const PUBLIC_DIR: string;
export const LAYOUTS: Record<LayoutName, { tile: 'rounded' | 'square'; corner: number; scale: number }>;
export const PNG_ICONS: Array<{ file: string; layout: LayoutName; size: number }>;
export const SVG_ICONS: Array<{ file: string; layout: LayoutName }>;
export const ICO_SIZES: number[];
export function readMark(source: string): Stroke[];
export function readColours(css: string): Colours;
export function readSources(base?: string): Sources;
export function iconSvg(layout: LayoutName, sources: Sources): string;
export function renderIcon(layout: LayoutName, size: number, sources: Sources): Uint8Array;
export function encodePng(size: number, pixels: Uint8Array): Buffer;
export function encodeIco(images: Array<{ size: number; png: Buffer }>): Buffer;
export function appIcons(sources?: Sources): Map<string, Buffer>;
