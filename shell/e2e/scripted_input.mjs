// WebDriver's input commands done in the page. WebKitGTK 6.0 (GTK 4), as Debian builds it, has no
// input simulation for WebDriver: element click, element send keys and actions all answer
// "unsupported operation". A session then does, by script, what the command would have done: the
// same checks (the element is there, enabled, and not covered at its centre) and the same DOM
// events. The page's handlers see what they would see from a person, except that the events are
// not trusted. Each script takes the element as its first argument.
export const SCRIPTED_CLICK = `
  const el = arguments[0];
  if (!el.isConnected) throw new Error('stale element: ' + el.tagName);
  el.scrollIntoView({ block: 'center', inline: 'center' });
  if (el.disabled) throw new Error('element not interactable: ' + el.tagName + ' is disabled');
  const box = el.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) throw new Error('element not interactable: ' + el.tagName + ' has no size');
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  const hit = document.elementFromPoint(x, y);
  if (!hit || (hit !== el && !el.contains(hit))) throw new Error('element click intercepted by ' + (hit ? hit.outerHTML.slice(0, 120) : 'nothing'));
  const at = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0, view: window };
  el.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1, pointerType: 'mouse', isPrimary: true }));
  el.dispatchEvent(new MouseEvent('mousedown', { ...at, buttons: 1 }));
  if (typeof el.focus === 'function') el.focus();
  el.dispatchEvent(new PointerEvent('pointerup', { ...at, pointerType: 'mouse', isPrimary: true }));
  el.dispatchEvent(new MouseEvent('mouseup', at));
  el.click();`;

// Send keys into a text field: printable characters are inserted at the caret with the key and
// input events around them; Backspace, Enter and Control+A (select all) are the special keys a
// test needs; the null key releases Control.
export const SCRIPTED_TYPE = `
  const [el, text] = arguments;
  if (!el.isConnected) throw new Error('stale element: ' + el.tagName);
  if (el.disabled || el.readOnly) throw new Error('element not interactable: ' + el.tagName);
  el.scrollIntoView({ block: 'center' });
  el.focus();
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setValue = Object.getOwnPropertyDescriptor(proto, 'value').set;
  const keyEvent = (type, key, ctrlKey) => el.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true, cancelable: true, composed: true, ctrlKey }));
  const edit = (value, caret, inputType, data) => {
    setValue.call(el, value);
    el.setSelectionRange(caret, caret);
    el.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType, data }));
  };
  let control = false;
  for (const ch of text) {
    if (ch === '\\uE000') { control = false; continue; }
    if (ch === '\\uE009') { control = true; keyEvent('keydown', 'Control', true); continue; }
    const key = ch === '\\uE003' ? 'Backspace' : ch === '\\uE007' ? 'Enter' : ch;
    if (!keyEvent('keydown', key, control)) { keyEvent('keyup', key, control); continue; }
    const start = el.selectionStart ?? el.value.length, end = el.selectionEnd ?? start;
    if (control && key.toLowerCase() === 'a') el.setSelectionRange(0, el.value.length);
    else if (key === 'Backspace') {
      const from = start === end ? Math.max(0, start - 1) : start;
      if (from !== end) edit(el.value.slice(0, from) + el.value.slice(end), from, 'deleteContentBackward', null);
    } else if (key === 'Enter') {
      keyEvent('keypress', 'Enter', control);
    } else if (!control) {
      edit(el.value.slice(0, start) + ch + el.value.slice(end), start + ch.length, 'insertText', ch);
    }
    keyEvent('keyup', key, control);
  }`;

// What WebDriver's element clear does: the value emptied, then input and change.
export const SCRIPTED_CLEAR = `
  const el = arguments[0];
  if (el.disabled || el.readOnly) throw new Error('invalid element state: ' + el.tagName);
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, '');
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));`;
