// The app: the shell decides between the start-up screens, the lock screen, onboarding and the
// main layout.
import './startup/install_policy';
import { startOfflineCache } from './offline/offline_start';
import { startInstallOffer } from './shell/install_offer';
import { Shell } from './shell/shell';
import { startWindow } from './startup/start_window';

startInstallOffer();
startWindow((kernel, t) => {
  startOfflineCache(kernel);
  return <Shell kernel={kernel} t={t} />;
});
