// Stand-in for the import page; it has no boundary of its own, so a failure reaches the root.
import { StandInScreen } from "../ui/foundation/stand-in-screen.tsx";

export function ImportScreen() {
  return <StandInScreen name="Import" table="recipes" />;
}
