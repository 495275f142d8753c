// Page side of the method-steps check: the built step splitter, callable from the test.
import { splitMethodSteps } from "../ui/cooking/index.ts";

Object.assign(window, { splitMethodSteps });
document.title = "ready";
