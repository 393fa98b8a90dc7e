// The three open-licence families served with the app (SIL Open Font License 1.1; the licence
// texts are served beside them under /fonts/): a variable sans-serif for text, a serif in 300,
// 500 and 500 italic for headings, and a variable monospace for IDs and numbers.
import '@fontsource-variable/inter/index.css';
import '@fontsource/source-serif-4/300.css';
import '@fontsource/source-serif-4/500.css';
import '@fontsource/source-serif-4/500-italic.css';
import '@fontsource-variable/jetbrains-mono/index.css';
