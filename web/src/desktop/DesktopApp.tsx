import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { applyTheme } from "../theme";
import { AccountProvider } from "./account";
import { OnboardingWalkthrough } from "./OnboardingWalkthrough";
import { ProjectPicker } from "./ProjectPicker";
import { WorkspaceView } from "./WorkspaceView";

type Screen = { is: "loading" } | { is: "onboarding" } | { is: "picker" } | { is: "workspace"; path: string; note: string | null };

// Picks the screen, inside the account's holder so that the account lives
// as long as the page.
export function DesktopApp() {
  return (
    <AccountProvider>
      <Screens />
    </AccountProvider>
  );
}

function Screens() {
  const [screen, setScreen] = useState<Screen>({ is: "loading" });

  useEffect(() => {
    invoke("settings", {}).then(
      (settings) => {
        applyTheme(settings.theme);
        setScreen({ is: settings.onboarded ? "picker" : "onboarding" });
      },
      () => setScreen({ is: "picker" }),
    );
  }, []);

  if (screen.is === "loading") return <div className="blank" />;
  if (screen.is === "onboarding") return <OnboardingWalkthrough onDone={() => setScreen({ is: "picker" })} />;
  if (screen.is === "workspace")
    return <WorkspaceView key={screen.path} path={screen.path} note={screen.note} onClose={() => setScreen({ is: "picker" })} />;
  return <ProjectPicker onOpen={(path, note) => setScreen({ is: "workspace", path, note })} />;
}
