// Imported first by the page, so the policy exists before any other module's code runs.
import { installScriptAddressPolicy } from './script_address_policy';

installScriptAddressPolicy(globalThis as unknown as Parameters<typeof installScriptAddressPolicy>[0]);
