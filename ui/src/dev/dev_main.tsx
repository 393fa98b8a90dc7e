// The development page as a page of its own (dev.html): the kernel through the facade, without the
// onboarding and shell.
import '../startup/install_policy';
import { startWindow } from '../startup/start_window';
import { DevPage } from './dev_page';

startWindow((kernel, t) => <DevPage kernel={kernel} t={t} />);
