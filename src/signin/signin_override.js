// Sign-in override for the service's pages inside the desktop program. Google refuses sign-in in
// embedded web views, so the page's Google sign-in is replaced by one that only asks the page's
// Supabase client for the provider's URL and opens it outside the web view, in the system
// browser. The browser comes back to the program's loopback server, which hands the tokens to
// the main window. The host gives the return address of each sign-in (see `signin.begin`).
(function () {
  // Evaluated on every load notification: the first evaluation in a document does the work.
  if (window.__velnorOAuthPatched) return;
  window.__velnorOAuthPatched = true;

  const patchInterval = setInterval(function () {
    // The client is a bare global (possibly a top-level let/const), not always on window.
    if (typeof supabaseClient === "undefined") return;
    clearInterval(patchInterval);

    const origSignInWithGoogle = window.signInWithGoogle;

    window.signInWithGoogle = async function () {
      console.log("[Velnor Desktop] Intercepting Google OAuth → external browser");
      // The host starts the sign-in and names the address to come back to; it carries a value
      // that only this sign-in's return has, so nobody else's tokens can complete it.
      let returnAddress;
      try {
        returnAddress = await window.__VELNOR_INTERNALS__.invoke("signin.begin", {});
      } catch (error) {
        // The host said no (its callback port is not ours, and the user has been told why):
        // signing in inside the window would not work either.
        console.error("[Velnor Desktop] OAuth error:", error);
        return;
      }
      try {
        const { data, error } = await supabaseClient.auth.signInWithOAuth({
          provider: "google",
          options: {
            redirectTo: returnAddress,
            queryParams: { prompt: "select_account" },
            skipBrowserRedirect: true,
          },
        });
        if (error) {
          console.error("[Velnor Desktop] OAuth error:", error);
          return;
        }
        if (data && data.url) {
          window.open(data.url, "_blank");
        }
      } catch (e) {
        console.error("[Velnor Desktop] OAuth override error:", e);
        if (origSignInWithGoogle) {
          origSignInWithGoogle();
        }
      }
    };

    console.log("[Velnor Desktop] OAuth override installed");
  }, 200);
})();
